#pragma once
// A UTF-8 text in the code page, as the files and buffers the tests read
// hold it; a text the code page cannot hold fails the test.
#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace varnok::test {

inline std::string Gbk(const std::string& utf8) {
  std::string out;
  EXPECT_TRUE(platform::ToCodePage(utf8, out)) << utf8;
  return out;
}

}  // namespace varnok::test
