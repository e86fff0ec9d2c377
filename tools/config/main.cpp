// varnok-config: one key of the settings file at a time, written as the
// program writes it (scrambled where it is stored scrambled) and read back as
// the program reads it; and a test of the connections the settings describe.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "config/keys.h"
#include "config/settings.h"
#include "connection_test.h"
#include "platform/codepage.h"
#include "varnok_version.h"

namespace {

using namespace varnok;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kHelp = R"(usage: varnok-config COMMAND ...

Reads and writes the keys of Varnok's settings file, as Varnok itself does.
The credentials (SERVER, USER, CODE, DBUSER, DBPWD and RegCode of section
AUTOINPUT) are stored scrambled: set scrambles them, get unscrambles them.

Commands:
  set SECTION KEY VALUE      writes VALUE (the empty text clears the key)
  set SECTION KEY --stdin    writes the first line of standard input, so that
                             a password is not seen in the list of processes
      --force                writes a key Varnok does not know, or a value it
                             would not take as given, all the same
  get SECTION KEY            prints the value (unscrambled), or nothing; a name
                             Varnok never reads is said on standard error
  path                       prints where the settings file is
  test [identity|staff|web]... [--timeout SECONDS]
                             logs in to the identity database, the staff
                             database (operator login) or the web service as
                             Varnok would, and says what it reached and how
                             long it took; without a name, those the settings
                             use (DBConfirm, LOGIN)
  --help, --version

set knows every key Varnok reads and the values each takes: it refuses a
section or key Varnok never reads (a misspelt name) and a value Varnok would
replace by its default or read otherwise than written ("TimeSpan abc",
"DBConfirm 6x", "SHOW yes"), naming the reason.

The settings file is <system dir>/ZaviVU.Ini, in the GBK code page; the system
dir is VARNOK_SYSTEM_DIR, else $XDG_CONFIG_HOME/varnok, else ~/.config/varnok.
A written value is read back. Exit status: 0 done (test: every connection
reached); 1 the value could not be written or read back as given (test: a
connection failed or is not set); 2 bad usage, an unknown section or key, or
a value the key does not take.
)";

int Usage(const std::string& message) {
  std::cerr << "varnok-config: " << message << "\n(see varnok-config --help)\n";
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::cerr << "varnok-config: " << message << "\n";
  return kExitFailed;
}

// What the program makes of the stored text of a key.
std::string Readable(const std::string& section, const std::string& key) {
  const std::string stored = config::IniRead(section, key);
  if (!config::IsScrambledKey(section, key)) return stored;
  std::string plain;
  config::UnscrambleText(stored, plain);
  return plain;
}

// Why a credential cannot be stored scrambled so that it reads back as
// given; empty when it can.
std::string ScrambledRefusal(const std::string& value) {
  const config::ScrambleCheck check = config::CheckScrambledValue(value);
  const std::string cp = platform::CodePageName();
  switch (check.fit) {
    case config::ScrambleFit::Fits:
      return {};
    case config::ScrambleFit::TooLong:
      return "too long to be stored scrambled: " + std::to_string(check.bytes) + " " + cp + " bytes, at most " +
             std::to_string(config::kScrambledPlainMaxBytes) + " (a Chinese character takes two)";
    case config::ScrambleFit::NotInCodePage:
      break;
  }
  return "the settings file's code page (" + cp + ") cannot hold that value";
}

// Why Varnok would not use `value` for the key as given; empty when it would.
std::string Refusal(const std::string& section, const std::string& key, const std::string& value) {
  if (!config::IsKnownSection(section)) {
    const std::string near = config::NearestSection(section);
    return "Varnok reads no section '" + section + "'" + (near.empty() ? "" : " (did you mean " + near + "?)");
  }
  const auto rule = config::FindKey(section, key);
  if (!rule) {
    const std::string near = config::NearestKey(section, key);
    return "Varnok reads no key '" + key + "' in section " + section +
           (near.empty() ? "" : " (did you mean " + near + "?)");
  }
  return config::CheckKeyValue(*rule, value);
}

int Set(const std::string& section, const std::string& key, const std::string& value, bool force) {
  if (value.find_first_of("\r\n") != std::string::npos) return Fail("a value is one line");
  if (const std::string why = Refusal(section, key, value); !why.empty()) {
    if (!force) return Usage(why + "; nothing was written (--force writes it all the same)");
    std::cerr << "varnok-config: " << why << "; written all the same (--force)\n";
  }
  std::string bytes;
  if (!platform::ToCodePage(value, bytes))
    return Fail("the settings file's code page (" + platform::CodePageName() + ") cannot hold that value");
  std::string stored = value;
  const bool scrambled = config::IsScrambledKey(section, key);
  if (scrambled) {
    if (std::string why = ScrambledRefusal(value); !why.empty())
      return Fail(section + "/" + key + ": " + why + "; nothing written");
  }
  if (scrambled && !value.empty() && config::ScrambleText(value, stored) != 0)
    return Fail("cannot scramble that value");
  const std::string before = config::IniRead(section, key);
  if (!config::IniWriteChecked(section, key, stored))
    return Fail("cannot write " + section + "/" + key + " to " + config::IniPath() +
                " (can its folder be written? are the section and key plain names?)");
  if (Readable(section, key) != value) {
    config::IniWriteChecked(section, key, before);  // the program could not use it: put back what was there
    return Fail(section + "/" + key + " was written but does not read back as given (too long for the "
                "settings file); the old value is back");
  }
  std::cout << section << "/" << key << (scrambled ? " written scrambled to " : " written to ") << config::IniPath()
            << "\n";
  return kExitOk;
}

int Test(const std::vector<std::string>& args, int argc, char** argv) {
  std::vector<tools::ConnectionTarget> targets;
  int timeout = 0;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--timeout" && i + 1 < args.size()) {
      const std::string& t = args[++i];
      if (t.empty() || t.size() > 4 || t.find_first_not_of("0123456789") != std::string::npos ||
          (timeout = std::stoi(t)) < 1)
        return Usage("--timeout takes a number of seconds from 1 to 9999");
    } else if (const auto target = tools::ConnectionTargetNamed(args[i])) {
      targets.push_back(*target);
    } else {
      return Usage("test takes identity, staff or web, not '" + args[i] + "'");
    }
  }
  if (targets.empty()) targets = tools::TargetsInUse();
  if (targets.empty()) {
    std::cout << "the settings use no connection (DBConfirm is 0 and LOGIN is not true): nothing to test\n";
    return kExitOk;
  }
  QCoreApplication app(argc, argv);  // the database drivers are plugins
  bool all = true;
  for (const tools::ConnectionTarget t : targets) {
    const tools::ConnectionReport r = tools::TestConnection(t, timeout);
    std::cout << r.line << std::endl;
    all = all && r.ok;
  }
  return all ? kExitOk : kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Usage("no command given");
  const std::string& command = args[0];
  if (command == "--help" || command == "-h" || command == "help") {
    std::cout << kHelp;
    return kExitOk;
  }
  if (command == "--version" || command == "-v") {
    std::cout << "varnok-config " << VARNOK_VERSION << "\n";
    return kExitOk;
  }
  if (command == "test") return Test(args, argc, argv);
  // --force goes anywhere after set; --stdin stands for the value.
  bool force = false;
  if (command == "set") {
    for (std::size_t i = 1; i < args.size();) {
      if (args[i] == "--force") {
        force = true;
        args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
  }
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].rfind("--", 0) == 0 && !(command == "set" && i == 3 && args[i] == "--stdin"))
      return Usage("unknown option " + args[i]);
  if (command == "path") {
    if (args.size() != 1) return Usage("path takes no arguments");
    std::cout << config::IniPath() << "\n";
    return kExitOk;
  }
  if (command == "get") {
    if (args.size() != 3) return Usage("get needs SECTION KEY");
    // A misspelt name reads as nothing: say so beside it.
    if (const std::string why = Refusal(args[1], args[2], ""); !why.empty()) std::cerr << "varnok-config: " << why << "\n";
    std::cout << Readable(args[1], args[2]) << "\n";
    return kExitOk;
  }
  if (command == "set") {
    if (args.size() != 4) return Usage("set needs SECTION KEY VALUE (or --stdin)");
    std::string value = args[3];
    if (value == "--stdin") {
      value.clear();
      if (!std::getline(std::cin, value) && value.empty()) return Fail("nothing on standard input");
      if (!value.empty() && value.back() == '\r') value.pop_back();
    }
    return Set(args[1], args[2], value, force);
  }
  return Usage("unknown command '" + command + "'");
}
