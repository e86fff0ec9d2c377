#pragma once
// The user's folders the program's files go under.
#include <string>

namespace varnok::platform {

// The user's home folder: $HOME, else the folder the password database gives
// the user, else "/".
std::string HomeDirectory();

// The base folder of the user's configuration: $XDG_CONFIG_HOME when it is an
// absolute path (a relative one is to be ignored), else ~/.config; without a
// trailing slash.
std::string ConfigHome();

}  // namespace varnok::platform
