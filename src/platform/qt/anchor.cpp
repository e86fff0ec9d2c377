// The Qt and X11 half of the platform layer starts here.
namespace varnok::platform {}
