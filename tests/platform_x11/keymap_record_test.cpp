// The record of keys bound while typing: what a later start reads back.
#include "platform/x11/keymap_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace varnok::platform {
namespace {

namespace fs = std::filesystem;

TEST(KeymapRecord, WrittenKeysReadBackAndRemovingLeavesNothing) {
  test::TempDir dir;
  const std::string path = (dir / "record").string();
  const std::vector<BoundKey> keys = {{255, 0x1000053}, {93, 0x1000031}, {8, 0x100002D}};
  ASSERT_TRUE(WriteKeymapRecord(path, keys));
  EXPECT_EQ(ReadKeymapRecord(path), keys);
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  ASSERT_TRUE(WriteKeymapRecord(path, {{200, 0x1000061}}));  // replaces, not appends
  EXPECT_EQ(ReadKeymapRecord(path), (std::vector<BoundKey>{{200, 0x1000061}}));
  test::WriteFile(path + ".tmp", "half");  // what a kill during a write leaves
  RemoveKeymapRecord(path);
  EXPECT_TRUE(fs::is_empty(dir.path()));
  EXPECT_TRUE(ReadKeymapRecord(path).empty());
}

TEST(KeymapRecord, AnythingMalformedIsIgnoredAsAWhole) {
  test::TempDir dir;
  const std::string path = (dir / "record").string();
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"another header", "something else\n200 1000053\n"},
      {"keycode below the range", "varnok bound keys 1\n7 1000053\n"},
      {"keycode above the range", "varnok bound keys 1\n256 1000053\n"},
      {"no symbol", "varnok bound keys 1\n200 0\n"},
      {"not a number", "varnok bound keys 1\n200 zz\n"},
      {"trailing field", "varnok bound keys 1\n200 1000053 9\n"},
      {"one good line, one bad", "varnok bound keys 1\n200 1000053\nbad\n"},
      {"binary", std::string("varnok bound keys 1\n\0\xff\x01", 23)},
  };
  for (const auto& [label, text] : cases) {
    test::WriteFile(path, text);
    EXPECT_TRUE(ReadKeymapRecord(path).empty()) << label;
  }
}

TEST(KeymapRecord, PathIsPerDisplayInTheRuntimeFolder) {
  test::TempDir dir;
  const char* old = std::getenv("XDG_RUNTIME_DIR");
  const std::string saved = old != nullptr ? old : "";
  setenv("XDG_RUNTIME_DIR", dir.str().c_str(), 1);
  const std::string a = KeymapRecordPath(":1");
  const std::string b = KeymapRecordPath(":2.0");
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::path(a).parent_path(), dir.path());
  EXPECT_EQ(KeymapRecordPath("../../etc/x").find("/etc/"), std::string::npos);  // no path in the name
  if (old != nullptr) setenv("XDG_RUNTIME_DIR", saved.c_str(), 1); else unsetenv("XDG_RUNTIME_DIR");
}

// A key left bound is ours to free only when everything it still carries is
// listed for it: another program may have set it since.
TEST(KeymapRecord, AKeyIsOursOnlyWhenAllItCarriesIsListedForIt) {
  const std::vector<BoundKey> record = {{200, 0x1000031}, {200, 0x1000041}, {201, 0x1000032}};
  struct Case {
    const char* what;
    int keycode;
    std::vector<unsigned long> carried;
    bool ours;
  };
  const std::vector<Case> cases = {
      {"one level, listed", 200, {0x1000031, 0}, true},
      {"both levels, listed", 200, {0x1000031, 0x1000041}, true},
      {"the Shift level alone, listed", 200, {0, 0x1000041}, true},
      {"one level listed, the other not", 200, {0x1000031, 0x1000033}, false},
      {"listed for another keycode", 201, {0x1000031, 0}, false},
      {"carries nothing", 200, {0, 0}, false},
      {"not in the record", 202, {0x1000032, 0}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(RecordedAsOurs(record, c.keycode, c.carried), c.ours) << c.what;
  EXPECT_EQ(DistinctKeycodes(record), (std::vector<int>{200, 201}));
}

}  // namespace
}  // namespace varnok::platform
