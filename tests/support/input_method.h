#pragma once
// The settings a private fcitx5 needs to start with pinyin switched on.
#include <filesystem>

namespace varnok::test {

// Writes fcitx5's profile (keyboard-us and pinyin, pinyin the default) and
// its config (active by default) below `configHome` (XDG_CONFIG_HOME).
void WriteFcitx5PinyinConfig(const std::filesystem::path& configHome);

}  // namespace varnok::test
