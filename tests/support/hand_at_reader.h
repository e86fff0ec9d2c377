#pragma once
// A hand at a virtual reader that takes the card off, or puts another one
// on, at the moment a debit writes the card: it holds the reader's lock (the
// folder itself, flock-ed, as the card tool holds it while it changes the
// card), sees the debit's new card file appear in the folder (inotify), and
// the test moves the cards before it lets go. No sleep: the debit has read
// the card and written its new content, and waits for the lock to replace
// the card.
#include <filesystem>

namespace varnok::test {

class HandAtReader {
 public:
  explicit HandAtReader(const std::filesystem::path& folder);
  ~HandAtReader();
  HandAtReader(const HandAtReader&) = delete;
  HandAtReader& operator=(const HandAtReader&) = delete;

  // Whether the lock is held and the folder watched.
  bool ok() const { return lockFd_ >= 0 && watchFd_ >= 0; }
  // Waits at most `ms` for a debit's temporary card file to appear.
  bool WaitForTheWrite(int ms = 5000);
  // Lets go of the lock (also when the object goes).
  void LetGo();

 private:
  int lockFd_ = -1;
  int watchFd_ = -1;
};

}  // namespace varnok::test
