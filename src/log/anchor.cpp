namespace varnok::log {}
