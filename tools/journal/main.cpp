// varnok-journal: lists the deduction journal's entries that still need
// someone: rows not yet in the card system's database (pending), and purse
// writes whose result never came back (started while the program runs,
// unconfirmed after a start). Reads the journal only; never changes it.
//
//   varnok-journal [--all] [--file PATH] | --help | --version
//
// --all lists every entry. Exit status: 0 listed, 1 the journal cannot be
// read, 2 bad usage.
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <string>

#include "deduct/forwarder.h"
#include "deduct/journal.h"
#include "varnok_version.h"

namespace {

int Usage(FILE* f, int code) {
  std::fputs("usage: varnok-journal [--all] [--file PATH] | --help | --version\n", f);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  using namespace varnok::deduct;
  bool all = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--all") == 0) {
      all = true;
    } else if (std::strcmp(argv[i], "--file") == 0 && i + 1 < argc) {
      path = argv[++i];
    } else if (std::strcmp(argv[i], "--help") == 0) {
      return Usage(stdout, 0);
    } else if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("varnok-journal %s\n", VARNOK_VERSION);
      return 0;
    } else {
      return Usage(stderr, 2);
    }
  }
  if (path.empty()) path = CDeductJournal::DefaultPath();
  CDeductJournal journal;
  if (!journal.Open(path, true)) {
    std::fprintf(stderr, "varnok-journal: %s\n", journal.Error().c_str());
    return 1;
  }
  std::vector<JournalState> states = {JournalState::Started, JournalState::Pending, JournalState::Unconfirmed};
  if (all) states.insert(states.end(), {JournalState::Done, JournalState::Refused});
  const auto entries = journal.Entries(states);
  if (!journal.Usable()) {
    std::fprintf(stderr, "varnok-journal: %s\n", journal.Error().c_str());
    return 1;
  }
  int pending = 0, unconfirmed = 0;
  for (const JournalEntry& e : entries) {
    std::printf("%s\n", DescribeEntry(e).c_str());
    if (e.State == JournalState::Pending) ++pending;
    if (e.State == JournalState::Started || e.State == JournalState::Unconfirmed) ++unconfirmed;
  }
  std::printf("%s: %d pending, %d unconfirmed\n", path.c_str(), pending, unconfirmed);
  return 0;
}
