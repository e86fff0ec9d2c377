#include "scan/identifier_output.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/recording_key_injector.h"

namespace varnok::scan {
namespace {

using platform::KeySequence;
using platform::KeyStep;

KeyStep K(int vk, int flags = platform::KeyDownExtended) { return KeyStep::Key(vk, flags); }
const KeyStep kShiftDown = KeyStep::Key(platform::VkShift, platform::KeyDown);
const KeyStep kShiftUp = KeyStep::Key(platform::VkShift, platform::KeyUp);

KeySequence KeysOnly(const KeySequence& seq) {
  KeySequence keys;
  for (const auto& s : seq)
    if (s.kind == KeyStep::Kind::Key) keys.push_back(s);
  return keys;
}

int PauseTotal(const KeySequence& seq) {
  int ms = 0;
  for (const auto& s : seq)
    if (s.kind == KeyStep::Kind::Pause) ms += s.ms;
  return ms;
}

void FillSample(CustomerRecord& r) {
  r.Name = "张三";
  r.OutId = "2023001";
  r.CustomerId = "1001";
  r.CardNo = "2002";
  r.IdCardNo = "11010519491231002X";
  r.Barcode = "L0012345";
}

struct FormCase {
  const char* label;
  int idType;
  uint32_t serial;
  bool rvsSn;
  std::string expected;
};

TEST(IdentifierOutput, FormsTheIdentifierOfEachKind) {
  const std::vector<FormCase> cases = {
      {"identity card", KindIdCard, 7, false, "11010519491231002X"},
      {"staff number", KindStaffNo, 7, false, "2023001"},
      {"card number", KindCardNo, 7, false, "2002"},
      {"barcode", KindBarcode, 7, false, "L0012345"},
      {"customer number", KindCustomerId, 7, false, "1001"},
      {"decimal serial all ones", KindSerialDec, 0xFFFFFFFFu, false, "-1"},
      {"decimal serial positive has a sign", KindSerialDec, 1, false, "+1"},
      {"decimal serial zero", KindSerialDec, 0, false, "+0"},
      {"decimal serial reversed", KindSerialDec, 0x12345678u, true, "+2018915346"},
      {"decimal serial reversed to negative", KindSerialDec, 0x00000080u, true, "-2147483648"},
      {"hex serial keeps leading zeros", KindSerialHex, 0x0000ABCDu, false, "0000ABCD"},
      {"hex serial reversed", KindSerialHex, 0x0000ABCDu, true, "CDAB0000"},
      {"hex serial upper case", KindSerialHex, 0xdeadbeefu, false, "DEADBEEF"},
      {"name", KindName, 7, false, "张三"},
      {"unknown kind 9 is the card number", 9, 7, false, "2002"},
      {"negative kind is the card number", -1, 7, false, "2002"},
  };
  CustomerRecord r;
  FillSample(r);
  for (const auto& c : cases) EXPECT_EQ(FormOutputId(c.idType, r, c.serial, c.rvsSn), c.expected) << c.label;
}

TEST(IdentifierOutput, ReversesTheSerialBytes) {
  EXPECT_EQ(ApplyRvsSn(0x01020304u, true), 0x04030201u);
  EXPECT_EQ(ApplyRvsSn(0x01020304u, false), 0x01020304u);
  EXPECT_EQ(ApplyRvsSn(ApplyRvsSn(0xA1B2C3D4u, true), true), 0xA1B2C3D4u);
}

TEST(IdentifierOutput, TrimsTheDeputySuffixOnlyWhenItMatchesExactly) {
  struct Case {
    const char* id;
    bool on;
    const char* deputy;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"20230001-1", true, "-1", "20230001"},
      {"20230001-2", true, "-1", "20230001-2"},
      {"20230001-1", false, "-1", "20230001-1"},
      {"20230001", true, "", "20230001"},
      {"-1", true, "-1", ""},
      {"1", true, "-1", "1"},  // suffix longer than the identifier
      {"ABCx", true, "X", "ABCx"},  // case-sensitive
      {"-1-1", true, "-1", "-1"},  // removed once
      {"李四副卡", true, "副卡", "李四"},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimDeputyExtend(c.id, c.on, c.deputy), c.expected) << c.id << " / " << c.deputy;
}

TEST(IdentifierOutput, KeyBufferHoldsTheFirst25PositionsPaddedWithZeros) {
  const std::string longId = "1234567890123456789012345678";
  EXPECT_EQ(MakeKeyBuffer(longId), longId.substr(0, 25));
  EXPECT_EQ(MakeKeyBuffer("12"), std::string("12") + std::string(23, '\0'));
  EXPECT_EQ(MakeKeyBuffer(""), std::string(25, '\0'));
  // A double-byte character takes two positions and is never split.
  const std::string mixed = MakeKeyBuffer("张3");
  EXPECT_EQ(mixed.substr(0, 3), std::string("\x80\x80", 2) + "3");
  const std::string edge = MakeKeyBuffer("123456789012345678901234张5");
  EXPECT_EQ(edge, "123456789012345678901234" + std::string(1, '\0'));
}

struct TypeCase {
  const char* label;
  std::string id;
  bool addPreSign;
  std::string preSign;
  KeySequence keys;
  int positions;  // 12 ms pauses
};

TEST(IdentifierOutput, TypesEachCharacterByItsColumn) {
  const std::vector<TypeCase> cases = {
      {"decimal serial: hyphen on the keypad", "-1", false, "", {K(109), K('1')}, 25},
      {"hex serial: Shift on letters",
       "0000ABCD",
       false,
       "",
       {K('0'), K('0'), K('0'), K('0'), kShiftDown, K('A'), kShiftUp, kShiftDown, K('B'), kShiftUp, kShiftDown,
        K('C'), kShiftUp, kShiftDown, K('D'), kShiftUp},
       25},
      {"lower case: upper-case key without Shift", "ab1", false, "", {K('A'), K('B'), K('1')}, 25},
      {"space and other printable", "a b.#", false, "", {K('A'), K(' '), K('B'), K('.'), K('#')}, 25},
      {"cut to 25", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", false, "", {}, 25},
      {"prefix: hyphen and symbols skipped",
       "7",
       true,
       "A-b#2",
       {kShiftDown, K('A'), kShiftUp, K('B'), K('2'), K('7')},
       30},
      {"prefix off", "7", false, "A-", {K('7')}, 25},
      {"non-ASCII typed as nothing", "张3", false, "", {K('3')}, 25},
      {"non-ASCII prefix typed as nothing", "3", true, "卡", {K('3')}, 27},
  };
  for (auto c : cases) {
    if (std::string(c.label) == "cut to 25") {
      for (char ch = 'A'; ch <= 'Y'; ++ch) {
        c.keys.push_back(kShiftDown);
        c.keys.push_back(K(ch));
        c.keys.push_back(kShiftUp);
      }
    }
    const KeySequence seq = TypeSequence(MakeKeyBuffer(c.id), c.addPreSign, c.preSign);
    EXPECT_EQ(KeysOnly(seq), c.keys) << c.label;
    EXPECT_EQ(PauseTotal(seq), c.positions * kTypePauseMs) << c.label;
  }
}

TEST(IdentifierOutput, PausesAfterEveryPositionIncludingZeros) {
  const KeySequence seq = TypeSequence(MakeKeyBuffer("1"), false, "");
  ASSERT_EQ(seq.size(), 26u);
  EXPECT_EQ(seq[0], K('1'));
  for (std::size_t i = 1; i < seq.size(); ++i) EXPECT_EQ(seq[i], KeyStep::Pause(12)) << i;
  // The prefix walk stops at 21 positions.
  const KeySequence prefixed = TypeSequence(MakeKeyBuffer(""), true, std::string(30, '1'));
  EXPECT_EQ(KeysOnly(prefixed).size(), 21u);
  EXPECT_EQ(PauseTotal(prefixed), (21 + 25) * 12);
}

TEST(IdentifierOutput, ChordSequencesAreExact) {
  const KeySequence hotkey = {
      KeyStep::Key(17, 0), KeyStep::Pause(10), KeyStep::Key(16, 0), KeyStep::Pause(10), KeyStep::Key('1', 1),
      KeyStep::Pause(10),  KeyStep::Key(16, 2), KeyStep::Pause(10), KeyStep::Key(17, 2)};
  EXPECT_EQ(LayoutHotkeySequence("Ctrl+Shift+1"), hotkey);
  const KeySequence paste = {KeyStep::Key(17, 0), KeyStep::Pause(10), KeyStep::Key('V', 1), KeyStep::Pause(10),
                             KeyStep::Key(17, 2)};
  EXPECT_EQ(PasteKeySequence(), paste);
  const KeySequence enter = {KeyStep::Key(13, 1), KeyStep::Key(13, 3)};
  EXPECT_EQ(EnterSequence(), enter);
}

// The hand-set layout hot key: what is read, and what sends nothing.
TEST(IdentifierOutput, LayoutHotkeyIsReadFromItsText) {
  using platform::KeyDown;
  using platform::KeyDownExtended;
  using platform::KeyUp;
  struct Case {
    const char* text;
    KeySequence expected;
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"   ", {}},
      {"ctrl + shift + 1",
       {KeyStep::Key(17, KeyDown), KeyStep::Pause(10), KeyStep::Key(16, KeyDown), KeyStep::Pause(10),
        KeyStep::Key('1', KeyDownExtended), KeyStep::Pause(10), KeyStep::Key(16, KeyUp), KeyStep::Pause(10),
        KeyStep::Key(17, KeyUp)}},
      {"Shift+Ctrl+k",  // the order written; a letter as its upper-case key
       {KeyStep::Key(16, KeyDown), KeyStep::Pause(10), KeyStep::Key(17, KeyDown), KeyStep::Pause(10),
        KeyStep::Key('K', KeyDownExtended), KeyStep::Pause(10), KeyStep::Key(17, KeyUp), KeyStep::Pause(10),
        KeyStep::Key(16, KeyUp)}},
      {"Control+Space",
       {KeyStep::Key(17, KeyDown), KeyStep::Pause(10), KeyStep::Key(' ', KeyDownExtended), KeyStep::Pause(10),
        KeyStep::Key(17, KeyUp)}},
      {"9", {KeyStep::Key('9', KeyDownExtended)}},
      {"Ctrl+Shift", {}},          // no key
      {"Ctrl+1+2", {}},            // a second key
      {"1+Ctrl", {}},              // a modifier after the key
      {"Ctrl+Ctrl+1", {}},         // a modifier twice
      {"Alt+1", {}},               // a name we do not know
      {"Ctrl+F1", {}},
      {"Ctrl+", {}},
      {"Ctrl+Shift+!", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LayoutHotkeySequence(c.text), c.expected) << '"' << c.text << '"';
}

TEST(IdentifierOutput, PasteTextKeepsThePrefixWholeAndUnfiltered) {
  EXPECT_EQ(PasteText("123", true, "A-"), "A-123");
  EXPECT_EQ(PasteText("123", false, "A-"), "123");
  const std::string longId = "1234567890123456789012345678901234";
  EXPECT_EQ(PasteText(longId, true, "卡-"), "卡-" + longId);
}

class FakeClipboard : public ScanNotifyTarget {
 public:
  bool ok = true;
  std::vector<std::string> texts;
  bool SendNotify(ScanNotifyKind, const platform::ManualResetEvent&) override { return true; }
  void PostTip(const std::string&) override {}
  bool SetClipboardText(const std::string& utf8, const platform::ManualResetEvent&) override {
    texts.push_back(utf8);
    return ok;
  }
};

TEST(IdentifierOutput, PasteSetsTheClipboardThenSendsCtrlV) {
  platform::RecordingKeyInjector keys;
  FakeClipboard clipboard;
  platform::ManualResetEvent stop;
  const std::string text = "A-1234567890123456789012345678";
  EXPECT_TRUE(PasteIdentifier(keys, clipboard, stop, text));
  ASSERT_EQ(clipboard.texts.size(), 1u);
  EXPECT_EQ(clipboard.texts[0], text);
  ASSERT_EQ(keys.Sequences().size(), 1u);
  EXPECT_EQ(keys.Sequences()[0], PasteKeySequence());

  clipboard.ok = false;
  keys.Clear();
  EXPECT_FALSE(PasteIdentifier(keys, clipboard, stop, text));
  EXPECT_EQ(keys.Count(), 0u);

  clipboard.ok = true;
  keys.SetResult(false);  // no display
  EXPECT_FALSE(PasteIdentifier(keys, clipboard, stop, text));
}

TEST(IdentifierOutput, TypeIdentifierUsesThePrefixSettings) {
  platform::RecordingKeyInjector keys;
  config::ScanSettings s;
  s.AutoAddPreSign = 1;
  s.PreSign = "K";
  EXPECT_TRUE(TypeIdentifier(keys, MakeKeyBuffer("9"), s));
  ASSERT_EQ(keys.Sequences().size(), 1u);
  EXPECT_EQ(keys.Sequences()[0], TypeSequence(MakeKeyBuffer("9"), true, "K"));
  keys.SetResult(false);
  EXPECT_FALSE(TypeIdentifier(keys, MakeKeyBuffer("9"), s));
}

}  // namespace
}  // namespace varnok::scan
