#pragma once
// The connection string of the staff database (provider "MSDAORA.1"), from
// the unscrambled SERVER, USER and CODE. It holds the password: wipe it after
// use, never log or show it.
#include <string>

namespace varnok::login {

inline constexpr const char* kStaffProvider = "MSDAORA.1";

std::string StaffConnectionString(const std::string& server, const std::string& user, const std::string& code);

}  // namespace varnok::login
