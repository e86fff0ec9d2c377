// What of a driver's error text may be logged, which native codes mean a
// refused log-in, and the schedule of the background log-ins.
#include "verify/driver_text.h"

#include <gtest/gtest.h>

#include "verify/login_retry.h"

namespace varnok::test {
namespace {

using namespace std::string_literals;

TEST(DriverTextTest, NothingTheDriverWasGivenIsLeft) {
  struct Case {
    const char* name;
    std::string text;
    std::string safe;
  } cases[] = {
      {"a statement cut at a NUL inside a bound value",
       "ERROR:  unterminated quoted string at or near \"'123456\"\nLINE 1: EXECUTE qpsqlpstmt_1 ('admin', '123456\n"
       "                                       ^\n(42601)",
       "ERROR: unterminated quoted string at or near \"?\""},
      {"a value the column type refuses",
       "ERROR:  invalid input syntax for type integer: \"secretval\"\nLINE 1: EXECUTE qpsqlpstmt_2 ('secretval')",
       "ERROR: invalid input syntax for type integer: \"?\""},
      {"EXECUTE on the first line", "ERROR: syntax error at or near \"(\" EXECUTE  ('dupval')",
       "ERROR: syntax error at or near \"?\""},
      {"lower-case execute", "could not run: execute qpsqlpstmt_3 ('x')", "could not run"},
      {"a key's value in DETAIL",
       "ERROR:  duplicate key value violates unique constraint \"pk\"\nDETAIL:  Key (empcode)=(admin) already exists.",
       "ERROR: duplicate key value violates unique constraint \"?\""},
      {"SQL Server quoting a converted value",
       "[FreeTDS][SQL Server]Conversion failed when converting the varchar value 'Pw9Secret' to data type int.",
       "[FreeTDS][SQL Server]Conversion failed when converting the varchar value '?' to data type int."},
      {"a doubled quote inside a value", "bad value 'it''s secret' here", "bad value '?' here"},
      {"an apostrophe is no quote", "The server doesn't exist or access denied.",
       "The server doesn't exist or access denied."},
      {"an unclosed quote hides the rest", "near 'abc def", "near '?'"},
      {"a password attribute", "cannot open Driver={X};UID=sa;PWD=Secr3t;Server=h", "cannot open Driver={X};UID=sa;PWD=***;Server=h"},
      {"a quoted password attribute", "bad conninfo: host='h' password='Secr et' user=u",
       "bad conninfo: host='?' password=*** user=u"},
      {"a braced password attribute", "Pwd = {a;b}}c};x=1", "Pwd = ***;x=1"},
      {"\"password\" as a word", "FATAL:  password authentication failed for user \"staff\"",
       "FATAL: password authentication failed for user \"?\""},
      {"control characters", "bad\x01 value\tthere\x7f", "bad value there"},
      {"Chinese text before a quote", "错误:'值'", "错误:'?'"},
      {"nothing left", "EXECUTE qpsqlpstmt_1 ('a')", ""},
      {"an empty text", "", ""},
      {"a NUL ends nothing early", "one\0two 'x'"s, "onetwo '?'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify::SanitiseDriverText(c.text), c.safe);
  }
}

TEST(DriverTextTest, ARefusedLogInIsToldByTheDriversCodes) {
  using Codes = std::vector<std::string>;
  struct Case {
    const char* driver;
    Codes codes;
    bool refused;
  } cases[] = {
      {"QPSQL", {"28P01"}, true},
      {"QPSQL", {"28000"}, true},
      {"QPSQL", {"3D000"}, false},  // no such database
      {"QPSQL", {"08001"}, false},
      {"QPSQL", {}, false},
      {"QPSQL", {""}, false},
      {"QPSQL", {"18456"}, false},
      // FreeTDS: the server's record, then its own.
      {"QODBC", {"28000", "18456", "08001", "0"}, true},
      {"QODBC", {"42000", "18486", "08001", "0"}, true},  // locked out
      {"QODBC", {"18487"}, true},
      {"QODBC", {"18488"}, true},
      {"QODBC", {"HY000", "1017"}, true},  // Oracle: invalid user name or password
      {"QODBC", {"HY000", "28000"}, true},  // Oracle: account locked
      {"QODBC", {"08S01", "20009", "08001", "0"}, false},  // nothing listening
      {"QODBC", {"42000", "4060", "08001", "0"}, false},  // no such catalog
      {"QODBC", {"08001", "101"}, false},  // the PostgreSQL ODBC driver says no more
      {"QSQLITE", {"28000"}, false},
      {"QSQLITE", {"18456"}, false},
  };
  for (const Case& c : cases) {
    std::string all;
    for (const auto& code : c.codes) all += code + " ";
    SCOPED_TRACE(std::string(c.driver) + " " + all);
    EXPECT_EQ(verify::IsAuthFailure(c.driver, c.codes), c.refused);
  }
}

TEST(DriverTextTest, ARefusedLogInBacksOffToFiveMinutes) {
  using std::chrono::milliseconds;
  const std::pair<int, long> cases[] = {{0, 5000},      {1, 5000},      {2, 10000},     {3, 20000},
                                        {4, 40000},     {5, 80000},     {6, 160000},    {7, 300000},
                                        {8, 300000},    {1000, 300000}, {-1, 5000}};
  for (auto [refusals, ms] : cases) EXPECT_EQ(verify::RetryDelayAfter(refusals), milliseconds(ms)) << refusals;
}

}  // namespace
}  // namespace varnok::test
