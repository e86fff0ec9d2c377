namespace varnok::verify {}
