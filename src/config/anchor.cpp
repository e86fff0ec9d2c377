namespace varnok::config {}
