// varnok-journal: lists the deduction journal's entries that still need
// someone: rows not yet in the card system's database (pending), and purse
// writes whose result never came back (started while the program runs,
// unconfirmed after a start), each with the operator when the journal
// records one; and settles an unconfirmed entry once it has been checked
// with the card system, keeping it on record.
//
//   varnok-journal [--all] [--file PATH]
//   varnok-journal settle ID --note TEXT [--file PATH]
//   varnok-journal --help | --version
//
// The listing changes nothing and leaves no side files of its own behind.
// Exit status: 0 listed or settled, 1 the journal cannot be read or the
// entry cannot be settled, 2 bad usage.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "deduct/forwarder.h"
#include "deduct/journal.h"
#include "deduct/journal_settlement.h"
#include "varnok_version.h"

namespace {

using namespace varnok::deduct;

const char* const kUsage =
    "usage: varnok-journal [--all] [--file PATH]\n"
    "       varnok-journal settle ID --note TEXT [--file PATH]\n"
    "       varnok-journal --help | --version\n";

int Usage(FILE* f, int code, const std::string& why = {}) {
  if (!why.empty()) std::fprintf(f, "varnok-journal: %s\n", why.c_str());
  std::fputs(kUsage, f);
  return code;
}

int Fail(const std::string& why) {
  std::fprintf(stderr, "varnok-journal: %s\n", why.c_str());
  return 1;
}

std::string Account() {
  if (const passwd* pw = getpwuid(getuid())) return pw->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : std::to_string(getuid());
}

bool Exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// The side records. SQLite removes the write-ahead and shared-memory files
// it keeps beside the journal when the last connection to it closes, which
// only a read-write connection can do. When they are not there, the journal
// is closed and its write-ahead file empty: read-write, the listing removes
// again what its opening made, and changes nothing else. When they are
// there, they are somebody else's (the running program's, or a program's
// that was killed): read-only, the listing leaves them as they are.
bool OpenRecords(CJournalRecords& records, const std::string& path) {
  const bool sideFiles = Exists(path + "-wal") || Exists(path + "-shm");
  return (!sideFiles && records.Open(path, false)) || records.Open(path, true);
}

int List(const std::string& path, bool all) {
  if (!Exists(path)) return Fail("no journal at " + path);
  CJournalRecords records;  // closes after the journal: see OpenRecords
  if (!OpenRecords(records, path)) return Fail(records.Error());
  CDeductJournal journal;
  if (!journal.Open(path, true)) return Fail(journal.Error());
  std::vector<JournalState> states = {JournalState::Started, JournalState::Pending, JournalState::Unconfirmed};
  if (all) states.insert(states.end(), {JournalState::Done, JournalState::Refused});
  const auto entries = journal.Entries(states);
  if (!journal.Usable()) return Fail(journal.Error());
  const auto settled = records.Settlements();
  const auto operators = records.Operators();
  int pending = 0, unconfirmed = 0, settledCount = 0;
  for (const JournalEntry& e : entries) {
    const auto s = settled.find(e.Id);
    if (s != settled.end()) {
      ++settledCount;
      if (!all) continue;
    } else if (e.State == JournalState::Pending) {
      ++pending;
    } else if (e.State == JournalState::Started || e.State == JournalState::Unconfirmed) {
      ++unconfirmed;
    }
    std::string line = DescribeEntry(e);
    if (const auto op = operators.find(e.Id); op != operators.end()) line += " operator " + op->second;
    if (s != settled.end())
      line += " settled " + s->second.Settled + " by " + s->second.By + ": " + s->second.Note;
    std::printf("%s\n", line.c_str());
  }
  std::printf("%s: %d pending, %d unconfirmed", path.c_str(), pending, unconfirmed);
  if (settledCount) std::printf(", %d settled", settledCount);
  std::printf("\n");
  return 0;
}

int Settle(const std::string& path, const std::string& idText, const std::string& note) {
  char* end = nullptr;
  const long long id = std::strtoll(idText.c_str(), &end, 10);
  if (idText.empty() || *end != '\0' || id <= 0) return Usage(stderr, 2, "settle needs an entry number, not '" + idText + "'");
  if (note.empty() || note.find_first_of("\r\n") != std::string::npos)
    return Usage(stderr, 2, "settle needs --note TEXT, one line: what the card system says of the write");
  if (!Exists(path)) return Fail("no journal at " + path);
  CJournalRecords records;
  {
    // Ours before anything is written to it.
    CDeductJournal journal;
    if (!journal.Open(path, true)) return Fail(journal.Error());
  }
  if (!records.Open(path, false)) return Fail("cannot write to the journal: " + records.Error());
  if (!records.Settle(id, note, Account())) return Fail(records.Error());
  const auto s = records.Settlements()[id];
  std::printf("#%lld settled %s by %s: %s\n", id, s.Settled.c_str(), s.By.c_str(), s.Note.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  bool all = false;
  std::string path, note, settleId;
  bool settle = false, noteGiven = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0) {
      all = true;
    } else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else if (std::strcmp(argv[i], "--note") == 0 && i + 1 < argc) {
      note = argv[++i];
      noteGiven = true;
    } else if (std::strcmp(argv[i], "settle") == 0 && i == 1 && i + 1 < argc) {
      settle = true;
      settleId = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0) {
      return Usage(stdout, 0);
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("varnok-journal %s\n", VARNOK_VERSION);
      return 0;
    } else {
      return Usage(stderr, 2);
    }
  }
  if (settle && all) return Usage(stderr, 2, "--all goes with the listing");
  if (!settle && noteGiven) return Usage(stderr, 2, "--note goes with settle");
  if (path.empty()) path = CDeductJournal::DefaultPath();
  return settle ? Settle(path, settleId, note) : List(path, all);
}
