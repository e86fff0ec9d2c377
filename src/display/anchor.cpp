namespace varnok::display {}
