#include "verify/connection_string.h"

#include <gtest/gtest.h>

namespace varnok::verify {
namespace {

// Every value must come back unchanged from a string built with the quoting,
// and must never add or replace an attribute.
TEST(ConnectionString, QuotedValuesRoundTripWithoutAddingAttributes) {
  const std::string values[] = {
      "plain",          "",          "a;b",          "a=b",           "pwd=x;Provider=Evil",
      "\"quoted\"",     "it's",      "both\"and'",   " lead",         "trail ",
      "';'",            "\"\"",      "口令;密码",    "==;;==",         "{braces}",
  };
  for (const std::string& v : values) {
    const std::string text = "Provider=SQLite;User ID=" + QuoteConnectionValue(v) + ";pwd=" + QuoteConnectionValue(v) +
                             ";Data Source=file.db";
    const auto attrs = ParseConnectionString(text);
    ASSERT_TRUE(attrs) << text;
    EXPECT_EQ(attrs->size(), 4u) << text;
    EXPECT_EQ(attrs->at("User ID"), v) << text;
    EXPECT_EQ(attrs->at("pwd"), v) << text;
    EXPECT_EQ(attrs->at("Provider"), "SQLite") << text;
    EXPECT_EQ(attrs->at("Data Source"), "file.db") << text;
  }
}

TEST(ConnectionString, ParsesTheFormsOthersWrite) {
  struct Case {
    const char* text;
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"Provider=MSDAORA.1;Password='se;cret';User ID='u'", "Password", "se;cret"},
      {"Password='it''s'", "password", "it's"},
      {"Password=\"say \"\"hi\"\"\"", "PASSWORD", "say \"hi\""},
      {"  Data Source =  host,1433  ;", "data source", "host,1433"},
      {"A=1;;B=2", "B", "2"},
      {"A=1;A=2", "A", "2"},
      {"Key==Name=v", "Key=Name", "v"},
      {"Password = 'x' ; User ID=u", "Password", "x"},
  };
  for (const auto& c : cases) {
    const auto attrs = ParseConnectionString(c.text);
    ASSERT_TRUE(attrs) << c.text;
    ASSERT_TRUE(attrs->count(c.key)) << c.text;
    EXPECT_EQ(attrs->at(c.key), c.value) << c.text;
  }
}

TEST(ConnectionString, RefusesMalformedText) {
  for (const char* text : {"Password='open", "Password=\"x\"y;A=1", "JustAWord", "=value"}) {
    EXPECT_FALSE(ParseConnectionString(text)) << text;
  }
}

TEST(ConnectionString, OdbcValuesAreBracedWhenNeeded) {
  EXPECT_EQ(QuoteOdbcValue("plain"), "plain");
  EXPECT_EQ(QuoteOdbcValue("a;PWD=b"), "{a;PWD=b}");
  EXPECT_EQ(QuoteOdbcValue("x}y"), "{x}}y}");
  EXPECT_EQ(QuoteOdbcValue(" pad"), "{ pad}");
}

}  // namespace
}  // namespace varnok::verify
