// The installed Varnok: what `cmake --install` puts into a temporary root,
// and the Debian package made from the same rules (installed_program_test.cpp
// runs the program from both on a private X server).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "varnok_version.h"

namespace varnok::test {
namespace {

namespace fs = std::filesystem;

const std::string kStage = STAGE_ROOT;
const std::string kPrivateLibDir = std::string("/usr/") + PRIVATE_LIBDIR;
const char* const kCommands[] = {"varnok",          "varnok-card", "varnok-config", "varnok-controls",
                                  "varnok-journal", "varnok-seed"};

// A shell command's output; the status into `status`.
std::string Output(const std::string& command, int* status = nullptr) {
  const ProgramRun r = RunProgram("/bin/sh", {"-c", command});
  if (status) *status = r.exit;
  return r.out;
}

// Every file (not folder) under `root`, as a path from the root ("/usr/bin/varnok").
std::set<std::string> FilesUnder(const std::string& root) {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (!e.is_directory()) files.insert("/" + fs::relative(e.path(), root).string());
  return files;
}

// A user's environment: no build folder to find libraries in, no display.
ProgramOptions Plain() {
  ProgramOptions o;
  o.env = {{"LD_LIBRARY_PATH", std::nullopt}, {"DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}};
  return o;
}

TEST(InstalledTree, HoldsWhatTheInstallPromisesAndNoPathOfTheBuild) {
  const std::set<std::string> files = FilesUnder(kStage);
  for (const std::string& expected : std::vector<std::string>{
           "/usr/bin/varnok", "/usr/bin/varnok-card", "/usr/bin/varnok-config", "/usr/bin/varnok-seed",
        kPrivateLibDir + "/libtravik.so", std::string("/usr/share/applications/varnok.desktop"),
        std::string("/usr/share/icons/hicolor/48x48/apps/varnok.png"), std::string("/usr/share/man/man1/varnok.1.gz"),
        std::string("/usr/share/man/man1/varnok-card.1.gz"), std::string("/usr/share/man/man1/varnok-config.1.gz"),
        std::string("/usr/share/doc/varnok/admin-guide.md"), std::string("/usr/share/doc/varnok/copyright"),
        std::string("/usr/share/doc/varnok/pictures/info-site-normal.png"),
        std::string("/usr/share/man/man1/varnok-journal.1.gz")})
    EXPECT_TRUE(files.count(expected)) << expected;
  // Every command installed has its manual page.
  for (const std::string& f : files) {
    if (f.rfind("/usr/bin/", 0) == 0) {
      EXPECT_TRUE(files.count("/usr/share/man/man1/" + f.substr(9) + ".1.gz")) << f << " has no manual page";
    }
  }

  for (const std::string& f : files) {
    const std::string bytes = ReadFile(kStage + f);
    EXPECT_EQ(bytes.find(SOURCE_DIR), std::string::npos) << f << " names the source tree";
    EXPECT_EQ(bytes.find(BUILD_DIR), std::string::npos) << f << " names the build folder";
  }
}

TEST(InstalledTree, TheDesktopEntryStartsTheProgramWithItsIcon) {
  const std::string entry = ReadFile(kStage + "/usr/share/applications/varnok.desktop");
  for (const char* line : {"[Desktop Entry]\n", "\nType=Application\n", "\nExec=varnok\n", "\nIcon=varnok\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
  // The icon is the floating window's picture.
  EXPECT_EQ(ReadFile(kStage + "/usr/share/icons/hicolor/48x48/apps/varnok.png"),
            ReadFile(std::string(SOURCE_DIR) + "/res/bitmap110.png"));
}

TEST(InstalledTree, CommandsFindTheirLibrariesWhereverTheTreeLies) {
  // Moved elsewhere, as a relative run path allows.
  TempDir moved;
  fs::copy(kStage, moved.path() / "root", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  for (const std::string& root : {kStage, (moved.path() / "root").string()}) {
    for (const char* c : kCommands) {
      SCOPED_TRACE(root + " " + c);
      const std::string exe = root + "/usr/bin/" + c;
      const std::string dynamic = Output("readelf -d '" + exe + "'");
      EXPECT_NE(dynamic.find("(RUNPATH)"), std::string::npos);
      EXPECT_NE(dynamic.find("[$ORIGIN/"), std::string::npos) << dynamic;
      const ProgramRun r = RunProgram(exe, {"--version"}, Plain());
      EXPECT_EQ(r.exit, 0) << r.err;
      EXPECT_EQ(r.out, std::string(c) + " " + VARNOK_VERSION + "\n");
    }
  }
  // The reader library is found in the private folder, not somewhere else.
  const std::string ldd = Output("env -u LD_LIBRARY_PATH ldd '" + kStage + "/usr/bin/varnok'");
  const std::string arrow = "libtravik.so => ";
  const auto at = ldd.find(arrow);
  ASSERT_NE(at, std::string::npos) << ldd;
  const std::string found = ldd.substr(at + arrow.size(), ldd.find(" (", at) - at - arrow.size());
  std::error_code ec;
  EXPECT_EQ(fs::canonical(found, ec), fs::canonical(kStage + kPrivateLibDir + "/libtravik.so")) << ldd;
}

TEST(Package, HoldsExactlyWhatTheInstallTargetInstalls) {
  int status = -1;
  const std::string listing = Output("dpkg-deb --fsys-tarfile '" PACKAGE_FILE "' | tar -t", &status);
  ASSERT_EQ(status, 0);
  std::set<std::string> packaged;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line.back() != '/') packaged.insert(line.substr(1));  // "./usr/..." -> "/usr/..."
  EXPECT_EQ(packaged, FilesUnder(kStage));
}

TEST(Package, DeclaresWhatItNeedsAtRunTime) {
  auto field = [](const std::string& name) { return Output("dpkg-deb -f '" PACKAGE_FILE "' " + name); };
  EXPECT_EQ(field("Package"), "varnok\n");
  EXPECT_EQ(field("Version"), std::string(VARNOK_VERSION) + "\n");
  const std::string depends = field("Depends");
  for (const char* p : {"libqt6widgets6", "libqt6gui6", "libqt6sql6 ", "libqt6sql6-sqlite", "libqt6sql6-psql",
                        "qt6-translations-l10n", "libx11-6", "libxtst6", "libasound2", "libpcsclite1"})
    EXPECT_NE(depends.find(p), std::string::npos) << p << " in " << depends;
  const std::string recommends = field("Recommends");
  for (const char* p : {"libqt6sql6-odbc", "tdsodbc", "at-spi2-core", "pcscd"})
    EXPECT_NE(recommends.find(p), std::string::npos) << p << " in " << recommends;
  // Wine only for a Windows charging program.
  const std::string suggests = field("Suggests");
  for (const char* p : {"wine,", "wine64"})
    EXPECT_NE(suggests.find(p), std::string::npos) << p << " in " << suggests;
}

TEST(Package, LintianFindsNoErrorsAndNoWarnings) {
  int status = -1;
  const std::string report = Output("lintian --tag-display-limit 0 '" PACKAGE_FILE "' 2>&1", &status);
  std::string faults;
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("E: ", 0) == 0 || line.rfind("W: ", 0) == 0) faults += line + "\n";
  EXPECT_EQ(faults, "");
  EXPECT_EQ(status, 0) << report;
}

}  // namespace
}  // namespace varnok::test
