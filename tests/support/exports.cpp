#include "support/exports.h"

#include <sstream>

#include "support/run_program.h"

namespace varnok::test {

std::optional<std::set<std::string>> ExportedSymbols(const std::string& library) {
  std::string out;
  if (RunShell("nm -D --defined-only '" + library + "'", &out) != 0) return std::nullopt;
  std::set<std::string> names;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // "address type name"; code, data, weak and indirect symbols count.
    std::istringstream fields(line);
    std::string address, type, name;
    if (!(fields >> address >> type >> name)) continue;
    if (type.size() == 1 && std::string("TWDBVi").find(type[0]) != std::string::npos) names.insert(name);
  }
  return names;
}

}  // namespace varnok::test
