#include "login/staff_connection.h"

#include "verify/connection_string.h"

namespace varnok::login {

std::string StaffConnectionString(const std::string& server, const std::string& user, const std::string& code) {
  // Every value is quoted, so none can end its attribute or add one.
  return std::string("Provider=") + kStaffProvider + ";Password=" + verify::QuoteConnectionValue(code) +
         ";User ID=" + verify::QuoteConnectionValue(user) + ";Data Source=" + verify::QuoteConnectionValue(server) +
         ";Persist Security Info=False";
}

}  // namespace varnok::login
