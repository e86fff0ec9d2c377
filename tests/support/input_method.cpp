#include "support/input_method.h"

#include <fstream>

namespace varnok::test {

void WriteFcitx5PinyinConfig(const std::filesystem::path& configHome) {
  const std::filesystem::path dir = configHome / "fcitx5";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "profile") << "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=pinyin\n\n"
                                    "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
                                    "[Groups/0/Items/1]\nName=pinyin\nLayout=\n\n[GroupOrder]\n0=Default\n";
  std::ofstream(dir / "config") << "[Behavior]\nActiveByDefault=True\n";
}

}  // namespace varnok::test
