#pragma once
// Writing a card file only onto the card that was read. Shared by the reader
// library (a debit) and the card tool (putting and taking cards).
//
// A card can be taken off a virtual reader, or another one put on, at any
// moment: by the card tool, or by hand (mv, cp, an editor). A debit reads the
// card, works out its new content and replaces the file; the replacement must
// land on the card that was read, or not at all.
//
// The folder lock keeps the library's replacement and the card tool's writes
// apart. A hand that does not take it is caught by the identity check and by
// an atomic exchange of the two names: whatever lay on the reader comes back
// under the temporary name, is checked again, and is put back if it was not
// the card that was read.
#include <functional>
#include <string>
#include <string_view>

#include "card/whole_file.h"

namespace travik {

// The lock of a reader folder (flock on the folder itself, so no file is
// added to it). Held while the card in the folder is exchanged.
class FolderLock {
 public:
  FolderLock() = default;
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

  // Takes the lock, waiting at most `waitMs` for whoever holds it; `busy` is
  // called once when it has to wait. False with a reason (UTF-8).
  bool Acquire(const std::string& folder, int waitMs, std::string& error, const std::function<void()>& busy = {});

 private:
  int fd_ = -1;
};

// How long the library's debit waits for a card tool's write to finish.
inline constexpr int kDebitLockWaitMs = 500;

enum class ReplaceOutcome {
  Replaced,   // `path` holds the new content; the card that was read is gone
  Gone,       // no card at `path`: nothing written
  Exchanged,  // another card (or the card changed) at `path`: nothing written, it stays as it was
  Failed,     // could not be written (`error` says why): nothing written
};

// Replaces the file at `path` with `bytes` only while `path` still holds the
// file `was` that was read, with the content `wasBytes`. The new content is
// written and flushed first; then, under the folder lock, the check and the
// exchange. Whatever the outcome, no temporary file is left.
// `atTheExchange`, when given, runs under the lock between the check and the
// exchange: the moment a hand that does not take the lock can still come in
// (for the tests of that moment).
ReplaceOutcome ReplaceIfUnchanged(const std::string& path, const FileIdentity& was, std::string_view wasBytes,
                                  std::string_view bytes, std::string& error,
                                  const std::function<void()>& atTheExchange = {});

}  // namespace travik
