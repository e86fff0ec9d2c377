#pragma once
// What the data-access layer takes from a database driver's error: the text
// it may pass on, and whether the failure was a refused log-in.
//
// A driver's message may quote what it was given: PostgreSQL repeats a
// statement with its bound values ("EXECUTE qpsqlpstmt_1 ('admin', '123456")
// and puts values in quotes (invalid input syntax for type integer: "abc"),
// SQL Server quotes converted values, connection strings carry passwords.
// None of that may reach the run log.
#include <string>
#include <string_view>
#include <vector>

namespace varnok::verify {

// The driver's text made safe to log and show:
//   - only its first line (the further lines of PostgreSQL - LINE, DETAIL,
//     HINT, QUERY, CONTEXT - repeat the statement and its values);
//   - nothing from the word EXECUTE on (a prepared statement run with its
//     values);
//   - every quoted run ("..." and '...') replaced by "?" ('?');
//   - a password attribute (password=..., pwd=...) replaced by ***;
//   - control characters dropped, runs of blanks made one, blanks and a
//     dangling separator at the ends trimmed.
// Never empty for a non-empty input unless nothing was left of it.
std::string SanitiseDriverText(std::string_view text);

// The driver's error codes (its native codes, and SQLSTATEs where it gives
// them) say the server refused the log-in itself
// (wrong user or password, an account locked or expired), as opposed to a
// server that cannot be reached or a database that is missing:
//   QPSQL  SQLSTATE 28P01 (invalid password), 28000 (invalid authorisation);
//   QODBC  SQLSTATE 28000 (invalid authorisation);
//          SQL Server 18456 (log-in failed), 18486 (account locked out),
//          18487 and 18488 (password expired, must be changed);
//          Oracle 1017 (invalid user name or password), 28000 (account
//          locked), 28001 (password expired);
//   QSQLITE has no log-in.
// One such code among `codes` is enough: FreeTDS follows the server's record
// (28000, 18456) with one of its own (08001, 0).
bool IsAuthFailure(std::string_view qtDriver, const std::vector<std::string>& codes);

}  // namespace varnok::verify
