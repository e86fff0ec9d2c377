#include "verify/com_error.h"

namespace varnok::verify {

void LogComError(std::string_view label, const ComError& error, const log::RunLogOptions& options) {
  try {
    std::string text;
    if (!label.empty()) text = std::string(label);
    if (error.hasDescription && !error.description.empty()) {
      if (!text.empty()) text += ' ';
      text += error.description;
    }
    log::WriteLog(text, log::kLevelComError, options);
  } catch (...) {
  }
}

}  // namespace varnok::verify
