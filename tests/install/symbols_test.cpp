// What the installed programs and libraries are built of: their own code,
// never a test double. nm lists the symbols each file defines (the build's
// files, which the install copies as they are).
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace varnok::test {
namespace {

std::vector<std::string> InstalledFiles() {
  std::ifstream in(INSTALLED_FILES_LIST);
  std::vector<std::string> files;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

TEST(InstalledFiles, HoldNoTestDouble) {
  const std::vector<std::string> files = InstalledFiles();
  ASSERT_FALSE(files.empty()) << INSTALLED_FILES_LIST;
  bool sawProgram = false;
  // The names the doubles go by, wherever they stand in a symbol (a class,
  // a function, a namespace).
  const std::regex doubleName("recording|fake|stub", std::regex::icase);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    sawProgram = sawProgram || file.ends_with("/varnok");
    const ProgramRun nm = RunProgram(NM_PROGRAM, {"-C", "--defined-only", file});
    ASSERT_EQ(nm.exit, 0) << nm.err;
    int code = 0;  // symbols of code, so that a file stripped bare cannot pass unseen
    std::istringstream lines(nm.out);
    for (std::string line; std::getline(lines, line);) {
      // "<address> <type> <name>"
      const auto type = line.find(' ');
      if (type == std::string::npos || type + 3 > line.size()) continue;
      const char kind = line[type + 1];
      if (kind == 'T' || kind == 't') ++code;
      const std::string name = line.substr(type + 3);
      EXPECT_FALSE(std::regex_search(name, doubleName)) << name;
    }
    EXPECT_GT(code, 0) << nm.out.substr(0, 400);
  }
  EXPECT_TRUE(sawProgram) << "the program itself is not among the installed files";
}

// The symbols `file` defines, each "<address> <type> <name>" line of nm.
std::vector<std::string> DefinedSymbols(const std::string& file) {
  const ProgramRun nm = RunProgram(NM_PROGRAM, {"-C", "--defined-only", file});
  EXPECT_EQ(nm.exit, 0) << nm.err;
  std::vector<std::string> lines;
  std::istringstream in(nm.out);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Nor a way for a test to put its double in place of a part: the parts are
// given what they use when they are made, so no setter of a process-wide
// beeper, clock, timer maker or hook is left, and nothing made for tests.
TEST(InstalledFiles, HoldNoSetterOfATestDouble) {
  const std::vector<std::string> files = InstalledFiles();
  ASSERT_FALSE(files.empty()) << INSTALLED_FILES_LIST;
  const std::regex seam(
      "ForTesting|\\b(SetBeeper|CurrentBeeper|SetClock|CurrentClock|SetRetryTimerFactory|SetRotationHook|"
      "SetProfileReplaceHook|SetCreationTimeOverride)\\b");
  int symbols = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    for (const std::string& line : DefinedSymbols(file)) {
      ++symbols;
      EXPECT_FALSE(std::regex_search(line, seam)) << line;
    }
  }
  EXPECT_GT(symbols, 0);
}

}  // namespace
}  // namespace varnok::test
