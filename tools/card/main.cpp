// varnok-card: the hand of the operator at the virtual readers.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "card/card_file.h"
#include "card/whole_file.h"
#include "card/guarded_write.h"
#include "card/reader_location.h"
#include "pcsc_card.h"
#include "varnok_version.h"

namespace {

namespace fs = std::filesystem;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kHelp = R"(usage: varnok-card COMMAND [--reader N] [--dir BASE] [options]

Commands:
  put     --reader N [--from FILE] [--raw] [--FIELD VALUE ...]
          Puts a card on reader N, replacing the card lying there. The card
          comes from FILE (a card file) and/or from fields given on the command
          line, which override FILE's; without FILE, --serial is required.
          With --raw, FILE is copied as it is, unchecked (for malformed cards);
          no fields may be given then.
  remove  --reader N     Takes the card off reader N.
  show    --reader N     Shows the card on reader N with its balances.
  plug    --reader N     Plugs reader N in (creates its folder, or brings
                         back one that was unplugged, with its trade counter).
  unplug  --reader N     Unplugs reader N (its folder becomes N.unplugged).
  put  --pcsc [READER] [--from FILE] [--FIELD VALUE ...]
          Issues the card lying on a PC/SC reader (a MIFARE Classic 1K or 4K
          card) under the set-up of the settings file: SysID, the card key,
          CardMode, Addr0-Addr2, as the program reads them; a sysid or cardkey
          field given (in FILE or as --sysid/--cardkey) is written instead.
          READER: "pcsc" = the reader at position IDXComm of pcscd's list,
          other text = the reader whose name begins with it; without READER,
          the key Reader of section SysMode, else position IDXComm.
  show --pcsc [READER]   Reads the card on a PC/SC reader, with its balances.
  help, --help           This text.
  --version              The version.

Where the readers are:
  base folder   --dir BASE when given; else key ReaderDir of section SysMode
                in the settings file; else the environment variable
                VARNOK_READER_DIR; else <system dir>/readers
  settings file <system dir>/ZaviVU.Ini; the system dir is VARNOK_SYSTEM_DIR,
                else $XDG_CONFIG_HOME/varnok, else ~/.config/varnok
  reader N      the folder <base>/N; without --reader, N is IDXComm of
                section AUTOINPUT of the settings file (0 when absent)
  card          the file "card" in the reader folder (format: README.md
                beside this tool's sources)

Fields (--FIELD VALUE or --FIELD=VALUE):
  serial type kind customer cardno status medical sequence total
  account account_count subsidy subsidy_count name outid idcard barcode asn
  samtermid sysid cardkey failure
  Integers are decimal or 0x-hexadecimal; money is in fen.

put, remove and unplug wait (at most 5 s) while a debit of the reader library
is writing the card.

Exit status: 0 done, 1 failed (no reader, no card, bad card file, a card that
would be too large to read, a reader that stayed busy), 2 bad usage.
)";

struct Args {
  std::string command;
  std::optional<std::string> pcsc;  // --pcsc given: the reader ("" = from the settings)
  std::optional<int> reader;
  std::optional<std::string> dir;
  std::optional<std::string> from;
  bool raw = false;
  std::vector<std::pair<std::string, std::string>> fields;
};

int Usage(const std::string& message) {
  std::cerr << "varnok-card: " << message << "\n(see varnok-card help)\n";
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::cerr << "varnok-card: " << message << "\n";
  return kExitFailed;
}

bool IsField(const std::string& name) {
  for (const auto& f : travik::FieldNames())
    if (f == name) return true;
  return false;
}

// Fills `args`; an empty result is fine, otherwise it is the usage error.
std::string ParseArgs(int argc, char** argv, Args& args) {
  if (argc < 2) return "no command given";
  args.command = argv[1];
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("--", 0) != 0) return "unexpected argument '" + a + "'";
    std::string name = a.substr(2), value;
    bool haveValue = false;
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      haveValue = true;
    }
    if (name == "raw") {
      if (haveValue) return "--raw takes no value";
      args.raw = true;
      continue;
    }
    if (name == "pcsc") {
      // The reader is optional: the next word when it is not an option.
      if (!haveValue && i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0) value = argv[++i];
      args.pcsc = value;
      continue;
    }
    const bool known = name == "reader" || name == "dir" || name == "from" || IsField(name);
    if (!known) return "unknown option --" + name;
    if (!haveValue) {
      if (i + 1 >= argc) return "--" + name + " needs a value";
      value = argv[++i];
    }
    if (name == "reader") {
      args.reader = travik::ParseReaderNumber(value);
      if (!args.reader) return "--reader needs a reader number (0..99999), not '" + value + "'";
    } else if (name == "dir") {
      if (value.empty()) return "--dir needs a folder";
      args.dir = value;
    } else if (name == "from") {
      args.from = value;
    } else {
      args.fields.emplace_back(name, value);
    }
  }
  return {};
}

struct Reader {
  int number = 0;
  std::string folder;
  std::string card;
};

Reader Locate(const Args& args) {
  Reader r;
  r.number = args.reader ? *args.reader : travik::ReaderIndexFromSettings();
  std::string base = args.dir ? *args.dir : travik::ReaderBaseDir();
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  r.folder = r.number >= 0 ? base + "/" + std::to_string(r.number) : std::string();
  r.card = r.folder + "/" + travik::kCardFileName;
  return r;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string Yuan(int32_t fen) {
  char buf[32];
  const long long v = fen;
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", v < 0 ? "-" : "", (v < 0 ? -v : v) / 100, (v < 0 ? -v : v) % 100);
  return buf;
}

int NotPlugged(const Reader& r) {
  if (r.number < 0) return Fail("IDXComm names no reader (negative); give --reader N");
  return Fail("reader " + std::to_string(r.number) + " is not plugged in (no folder " + r.folder +
              "); use: varnok-card plug --reader " + std::to_string(r.number));
}

// How long the tool waits for a debit that is writing the card.
constexpr int kLockWaitMs = 5000;

// The reader's lock, held while the tool puts or takes off its card, so that
// the change never falls inside a debit's write (see card/guarded_write.h).
bool LockReader(const Reader& r, travik::FolderLock& lock, std::string& error) {
  return lock.Acquire(r.folder, kLockWaitMs, error, [&r] {
    std::cerr << "varnok-card: reader " << r.number << " is busy (a debit is writing its card); waiting\n";
  });
}

int Put(const Args& args, const Reader& r) {
  if (args.raw && !args.from) return Usage("--raw needs --from FILE");
  if (args.raw && !args.fields.empty()) return Usage("--raw takes the file as it is: no fields can be given");
  if (!args.from && args.fields.empty()) return Usage("put needs --from FILE or fields");
  if (!IsDirectory(r.folder)) return NotPlugged(r);

  std::string text;
  if (args.raw) {
    std::string error;
    if (!travik::ReadWholeFile(*args.from, text, error, nullptr, travik::kCardFileMaxBytes * 4))
      return Fail("cannot read " + *args.from + ": " + error);
  } else {
    travik::Card card;
    bool haveSerial = false;
    if (args.from) {
      std::string bytes, error;
      if (!travik::ReadWholeFile(*args.from, bytes, error, nullptr, travik::kCardFileMaxBytes))
        return Fail("cannot read " + *args.from + ": " + error);
      travik::ParseResult parsed = travik::ParseCard(bytes);
      if (!parsed.ok) return Fail(*args.from + ": " + parsed.error);
      card = parsed.card;
      haveSerial = true;
    }
    for (const auto& [key, value] : args.fields) {
      std::string error;
      if (!travik::SetField(card, key, value, error)) return Usage("--" + key + " '" + value + "': " + error);
      haveSerial = haveSerial || key == "serial";
    }
    if (!haveSerial) return Usage("a card needs --serial (or --from FILE)");
    text = "# card on reader " + std::to_string(r.number) + ", put there by varnok-card\n" + travik::FormatCard(card);
    // Only --raw puts a card the reader library cannot read.
    if (text.size() > travik::kCardFileMaxBytes)
      return Fail("refused: the card file would be " + std::to_string(text.size()) + " bytes, more than the " +
                  std::to_string(travik::kCardFileMaxBytes) + " the reader reads; reader " + std::to_string(r.number) +
                  " is unchanged");
    if (const travik::ParseResult check = travik::ParseCard(text); !check.ok)
      return Fail("refused: the card would not read (" + check.error + "); reader " + std::to_string(r.number) +
                  " is unchanged");
  }
  std::string error;
  travik::FolderLock lock;
  if (!LockReader(r, lock, error)) return Fail(error + "; reader " + std::to_string(r.number) + " is unchanged");
  if (!travik::WriteFileAtomically(r.card, text, error)) return Fail(error);
  travik::ParseResult check = travik::ParseCard(text);
  if (check.ok) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "0x%08X", check.card.serial);
    std::cout << "card " << serial << " is on reader " << r.number << " (" << r.card << ")\n";
  } else {
    std::cout << "malformed card is on reader " << r.number << " (" << r.card << "): " << check.error << "\n";
  }
  return kExitOk;
}

int Remove(const Reader& r) {
  if (!IsDirectory(r.folder)) return NotPlugged(r);
  std::string error;
  travik::FolderLock lock;
  if (!LockReader(r, lock, error)) return Fail(error + "; the card is still on reader " + std::to_string(r.number));
  if (::unlink(r.card.c_str()) != 0) {
    if (errno == ENOENT) return Fail("no card on reader " + std::to_string(r.number));
    return Fail("cannot take the card off: " + r.card + ": " + std::strerror(errno));
  }
  std::cout << "card taken off reader " << r.number << "\n";
  return kExitOk;
}

int Show(const Reader& r) {
  if (!IsDirectory(r.folder)) return NotPlugged(r);
  std::string bytes, error;
  bool missing = false;
  if (!travik::ReadWholeFile(r.card, bytes, error, &missing, travik::kCardFileMaxBytes)) {
    if (missing) return Fail("no card on reader " + std::to_string(r.number));
    return Fail("cannot read " + r.card + ": " + error);
  }
  const travik::ParseResult parsed = travik::ParseCard(bytes);
  if (!parsed.ok) return Fail(r.card + ": " + parsed.error);
  const travik::Card& c = parsed.card;
  std::cout << "# reader " << r.number << ": " << r.card << "\n" << travik::FormatCard(c);
  std::cout << "# account purse: " << Yuan(c.account) << " yuan, used " << c.accountCount << " times\n";
  std::cout << "# subsidy purse: " << Yuan(c.subsidy) << " yuan, used " << c.subsidyCount << " times\n";
  std::string counter;
  if (travik::ReadWholeFile(r.folder + "/samtrade", counter, error, nullptr, 64)) {
    while (!counter.empty() && (counter.back() == '\n' || counter.back() == '\r')) counter.pop_back();
    std::cout << "# last SAM trade number of this reader: " << counter << "\n";
  }
  return kExitOk;
}

int Plug(const Reader& r) {
  if (r.number < 0) return NotPlugged(r);
  if (IsDirectory(r.folder)) {
    std::cout << "reader " << r.number << " is already plugged in (" << r.folder << ")\n";
    return kExitOk;
  }
  const std::string parked = r.folder + ".unplugged";
  std::error_code ec;
  if (IsDirectory(parked)) {
    fs::rename(parked, r.folder, ec);
    if (ec) return Fail("cannot plug reader " + std::to_string(r.number) + " back in: " + ec.message());
  } else {
    fs::create_directories(r.folder, ec);
    if (ec || !IsDirectory(r.folder)) return Fail("cannot create " + r.folder + ": " + ec.message());
  }
  std::cout << "reader " << r.number << " is plugged in (" << r.folder << ")\n";
  return kExitOk;
}

int Unplug(const Reader& r) {
  if (!IsDirectory(r.folder)) return NotPlugged(r);
  const std::string parked = r.folder + ".unplugged";
  std::string error;
  travik::FolderLock lock;
  if (!LockReader(r, lock, error)) return Fail(error + "; reader " + std::to_string(r.number) + " stays plugged in");
  std::error_code ec;
  if (fs::exists(parked, ec)) return Fail("cannot unplug: " + parked + " is in the way");
  fs::rename(r.folder, parked, ec);
  if (ec) return Fail("cannot unplug reader " + std::to_string(r.number) + ": " + ec.message());
  std::cout << "reader " << r.number << " is unplugged\n";
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Args args;
  const std::string usageError = ParseArgs(argc, argv, args);
  if (args.command == "help" || args.command == "--help" || args.command == "-h") {
    std::cout << kHelp;
    return kExitOk;
  }
  if (args.command == "--version" || args.command == "-v") {
    std::cout << "varnok-card " << VARNOK_VERSION << "\n";
    return kExitOk;
  }
  if (!usageError.empty()) return Usage(usageError);
  if (args.pcsc) {
    if (args.reader || args.dir) return Usage("--pcsc takes no --reader or --dir");
    if (args.command == "put") {
      if (args.raw) return Usage("--raw puts card files on virtual readers only");
      if (!args.from && args.fields.empty()) return Usage("put needs --from FILE or fields");
      return varnok::card::PutPcsc(*args.pcsc, args.from, args.fields);
    }
    if (args.command == "show") {
      if (args.from || !args.fields.empty()) return Usage("show takes only --pcsc READER");
      return varnok::card::ShowPcsc(*args.pcsc);
    }
    return Usage(args.command + " works on virtual readers only (--pcsc: put and show)");
  }
  const bool cardOptions = args.from || args.raw || !args.fields.empty();
  if (args.command != "put" && cardOptions) return Usage(args.command + " takes only --reader and --dir");
  const Reader r = Locate(args);
  if (args.command == "put") return Put(args, r);
  if (args.command == "remove") return Remove(r);
  if (args.command == "show") return Show(r);
  if (args.command == "plug") return Plug(r);
  if (args.command == "unplug") return Unplug(r);
  return Usage("unknown command '" + args.command + "'");
}
