// The session's autostart entry: its text for awkward paths, written and
// removed in a real folder, and the dialog's AutoStart following what could
// be done.
#include <pwd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <filesystem>

#include "platform/profile.h"
#include "settings/autostart.h"
#include "settings_fixture.h"
#include "support/env_guard.h"

namespace varnok::test {
namespace {

using settings::AutostartEntryText;

TEST(AutostartEntryText, QuotesTheCommandAndKeepsTheFolder) {
  const struct {
    std::string exe, dir;
    std::string exec, path;
  } cases[] = {
      {"/opt/varnok/bin/varnok", "/home/op", "Exec=\"/opt/varnok/bin/varnok\"", "Path=/home/op"},
      {"/opt/my apps/varnok", "/srv/counter 2", "Exec=\"/opt/my apps/varnok\"", "Path=/srv/counter 2"},
      // Quote, dollar, back-quote, backslash and the field-code percent.
      {"/o/a\"b$c`d\\e%f", "/w\\x", "Exec=\"/o/a\\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f\"", "Path=/w\\\\x"},
  };
  for (const auto& c : cases) {
    const std::string text = AutostartEntryText(c.exe, c.dir);
    EXPECT_NE(text.find("\n" + c.exec + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + c.path + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(text.find("\nName=Varnok\n"), std::string::npos);
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  }
  // A line break would start a key of its own.
  EXPECT_EQ(AutostartEntryText("/bin/x\nExec=/bin/evil", "/"), "");
  EXPECT_EQ(AutostartEntryText("/bin/x", "/tmp\r"), "");
}

// The entry goes under the same configuration folder as the settings file,
// where the session looks, also when HOME is not set.
TEST(AutostartDir, BesideTheSettingsFolder) {
  EnvGuard own("VARNOK_SYSTEM_DIR"), xdg("XDG_CONFIG_HOME"), home("HOME");
  own.Set(nullptr);
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string account = pw->pw_dir;
  const struct {
    const char *xdg, *home;
    std::string want;
  } cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg"},
      {"/x/cfg/", "/home/u", "/x/cfg"},
      {"relative/cfg", "/home/u", "/home/u/.config"},
      {nullptr, "/home/u", "/home/u/.config"},
      {nullptr, nullptr, account + "/.config"},
      {nullptr, "", account + "/.config"},
  };
  for (const auto& c : cases) {
    xdg.Set(c.xdg);
    home.Set(c.home);
    EXPECT_EQ(settings::AutostartDir(), c.want + "/autostart") << (c.xdg ? c.xdg : "-") << " " << (c.home ? c.home : "-");
    EXPECT_EQ(platform::SystemDirectory(), c.want + "/varnok");
  }
}

class AutostartTest : public SettingsFixture {
 protected:
  std::filesystem::path Entry() const { return AutostartDirPath() / "varnok.desktop"; }
  std::filesystem::path Legacy() const { return AutostartDirPath() / "Pellbrook.desktop"; }
};

TEST_F(AutostartTest, WrittenIntoAMissingFolderThenRemoved) {
  ASSERT_EQ(settings::AutostartEntryPath(), Entry().string());
  ASSERT_TRUE(settings::WriteAutostartEntry("/usr/bin/varnok", "/var/lib/counter"));
  const std::string text = ReadFile(Entry());
  EXPECT_NE(text.find("Exec=\"/usr/bin/varnok\""), std::string::npos);
  EXPECT_NE(text.find("Path=/var/lib/counter"), std::string::npos);
  // Replaced whole, no temporary file left beside it.
  ASSERT_TRUE(settings::WriteAutostartEntry("/usr/bin/other", "/"));
  EXPECT_EQ(ReadFile(Entry()).find("/usr/bin/varnok"), std::string::npos);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(AutostartDirPath()), {}), 1);
  EXPECT_TRUE(settings::RemoveAutostartEntry());
  EXPECT_FALSE(std::filesystem::exists(Entry()));
  EXPECT_TRUE(settings::RemoveAutostartEntry());  // already gone
}

TEST_F(AutostartTest, AFolderThatCannotBeWrittenFails) {
  std::filesystem::create_directories(dir_ / "cfg");
  WriteFile(AutostartDirPath(), "not a folder");
  EXPECT_FALSE(settings::WriteAutostartEntry("/usr/bin/varnok", "/"));
  EXPECT_FALSE(settings::RemoveAutostartEntry());
  EXPECT_EQ(ReadFile(AutostartDirPath()), "not a folder");
}

// The dialog: the entry names the running executable and the current folder,
// even when that folder is not the program's.
TEST_F(AutostartTest, DialogRegistersTheRealExecutableStartedInTheCurrentFolder) {
  WriteIni(FixtureIni());
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::create_directories(dir_ / "counter");
  std::filesystem::current_path(dir_ / "counter");
  Open();
  std::filesystem::current_path(old);
  CheckBox(1011)->click();
  ASSERT_TRUE(dlg_->Save());
  EXPECT_EQ(Value("AUTOINPUT", "AutoStart"), "1");
  const std::string exe = std::filesystem::canonical("/proc/self/exe").string();
  const std::string text = ReadFile(Entry());
  EXPECT_NE(text.find("\nExec=\"" + exe + "\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nPath=" + std::filesystem::canonical(dir_ / "counter").string() + "\n"), std::string::npos)
      << text;

  // Unchecked: the entry goes and AutoStart follows.
  Open();
  EXPECT_TRUE(CheckBox(1011)->isChecked());
  CheckBox(1011)->click();
  ASSERT_TRUE(dlg_->Save());
  EXPECT_FALSE(std::filesystem::exists(Entry()));
  EXPECT_EQ(Value("AUTOINPUT", "AutoStart"), "0");
}

// One entry, whoever wrote it: the copy of the desktop entry the guide makes,
// and the old entry of an earlier version, which is taken over.
TEST_F(AutostartTest, DialogFindsTheOneEntryAndTakesOverTheOldOne) {
  const std::string copy = "[Desktop Entry]\nType=Application\nName=Varnok\nExec=varnok\n";
  const std::string old = "[Desktop Entry]\nType=Application\nName=Pellbrook\nExec=\"/opt/v/varnok\"\nPath=/srv\n";
  const struct {
    const char* name;
    bool hasCopy, hasOld, uncheck;
    std::string after;  // the entry's text afterwards; empty: no entry
  } cases[] = {
      {"copy kept", true, false, false, copy},
      {"copy removed", true, false, true, ""},
      {"old taken over as it is", false, true, false, old},
      {"old removed", false, true, true, ""},
      {"both: the copy stays alone", true, true, false, copy},
      {"both removed", true, true, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(AutostartDirPath());
    std::filesystem::create_directories(AutostartDirPath());
    if (c.hasCopy) WriteFile(Entry(), copy);
    if (c.hasOld) WriteFile(Legacy(), old);
    WriteIni(FixtureIni());
    Open();
    EXPECT_TRUE(CheckBox(1011)->isChecked());
    if (c.uncheck) CheckBox(1011)->click();
    ASSERT_TRUE(dlg_->Save());
    EXPECT_FALSE(std::filesystem::exists(Legacy()));
    if (c.after.empty()) {
      EXPECT_FALSE(std::filesystem::exists(Entry()));
      EXPECT_EQ(Value("AUTOINPUT", "AutoStart"), "0");
    } else {
      EXPECT_EQ(ReadFile(Entry()), c.after);
      EXPECT_EQ(Value("AUTOINPUT", "AutoStart"), "0") << "unchanged: the stored choice stays";
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(AutostartDirPath()), {}), c.after.empty() ? 0 : 1);
  }
  // Without any entry the box is clear; checked, it writes the one entry.
  std::filesystem::remove_all(AutostartDirPath());
  Open();
  EXPECT_FALSE(CheckBox(1011)->isChecked());
  WriteFile(Legacy(), old);  // left behind meanwhile
  CheckBox(1011)->click();
  ASSERT_TRUE(dlg_->Save());
  EXPECT_FALSE(std::filesystem::exists(Legacy()));
  EXPECT_NE(ReadFile(Entry()).find("\nName=Varnok\n"), std::string::npos);
  EXPECT_EQ(Value("AUTOINPUT", "AutoStart"), "1");
}

TEST_F(AutostartTest, DialogKeepsAutoStartWhenTheEntryCannotBeChanged) {
  std::filesystem::create_directories(dir_ / "cfg");
  WriteFile(AutostartDirPath(), "not a folder");
  for (const char* stored : {"0", "1"}) {
    WriteIni(With(FixtureIni(), "AutoStart", stored));
    Open();
    CheckBox(1011)->click();  // ask for the other state
    ASSERT_TRUE(dlg_->Save());
    EXPECT_EQ(Value("AUTOINPUT", "AutoStart"), stored);
  }
}

}  // namespace
}  // namespace varnok::test
