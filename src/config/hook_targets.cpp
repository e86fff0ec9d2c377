// The charging-program monitor's five targets in section HOOK: each entry's
// amount field, button and caption (Edit0, ButtonID0, Button0, ...).
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "config/settings.h"
#include "platform/codepage.h"

namespace varnok::config {
namespace {

// 64-bit atol for control ids written with "%u".
int64_t ParseId(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (v < (int64_t{1} << 40)) v = v * 10 + (text[i] - '0');
    ++i;
  }
  return negative ? -v : v;
}

uint32_t ToId(int64_t v) {
  if (v <= 0) return 0;
  return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

std::string Key(const char* format, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, i);
  return buf;
}

}  // namespace

void LoadHookTargets(HookTargetTable& table) {
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    HookTarget& t = table[static_cast<std::size_t>(i)];
    int64_t edit = ParseId(IniRead(kSectionHook, Key("Edit%d", i)));
    if (edit <= 0) continue;  // not in use: the entry keeps what it holds
    t.EditId = ToId(edit);
    t.ButtonId = ToId(ParseId(IniRead(kSectionHook, Key("ButtonID%d", i))));
    std::string caption = IniRead(kSectionHook, Key("Button%d", i));
    if (caption.empty()) continue;
    std::string bytes;
    if (!platform::ToCodePage(platform::TruncateToCodePageBytes(caption, kCaptionMaxBytes), bytes)) continue;
    std::memset(t.ButtonCaption, 0, sizeof t.ButtonCaption);
    std::memcpy(t.ButtonCaption, bytes.data(), std::min(bytes.size(), kCaptionMaxBytes));
  }
}

namespace {

// The three keys of entry i, each written always or only when what the file
// holds reads as something else (a hand-set "065538" stays as it is).
void SaveHookTarget(const HookTarget& t, int i, bool onlyChanged) {
  const std::size_t len = strnlen(t.ButtonCaption, kCaptionMaxBytes);
  const std::string caption =
      platform::FromCodePageTruncated(std::string_view(t.ButtonCaption, len), kCaptionMaxBytes);
  const std::string captionKey = Key("Button%d", i);
  const std::string stored = platform::TruncateToCodePageBytes(IniRead(kSectionHook, captionKey), kCaptionMaxBytes);
  if (!onlyChanged || stored != caption)
    IniWrite(kSectionHook, captionKey, caption);
  for (auto [format, id] : {std::pair{"ButtonID%d", t.ButtonId}, std::pair{"Edit%d", t.EditId}}) {
    const std::string key = Key(format, i);
    if (!onlyChanged || ToId(ParseId(IniRead(kSectionHook, key))) != id)
      IniWrite(kSectionHook, key, std::to_string(id));
  }
}

bool SameTarget(const HookTarget& a, const HookTarget& b) {
  return a.ButtonId == b.ButtonId && a.EditId == b.EditId &&
         strncmp(a.ButtonCaption, b.ButtonCaption, kCaptionMaxBytes) == 0;
}

}  // namespace

void SaveHookTargets(const HookTargetTable& table) {
  for (int i = 0; i < static_cast<int>(table.size()); ++i) SaveHookTarget(table[static_cast<std::size_t>(i)], i, false);
}

void SaveChangedHookTargets(const HookTargetTable& table) {
  HookTargetTable stored{};
  LoadHookTargets(stored);
  for (int i = 0; i < static_cast<int>(table.size()); ++i) {
    const auto at = static_cast<std::size_t>(i);
    if (!SameTarget(table[at], stored[at])) SaveHookTarget(table[at], i, true);
  }
}

}  // namespace varnok::config
