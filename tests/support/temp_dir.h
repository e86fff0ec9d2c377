#pragma once
// A temporary folder, removed with everything in it when the object goes.
#include <filesystem>
#include <string>

namespace varnok::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole file as bytes; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& p);
void WriteFile(const std::filesystem::path& p, const std::string& bytes);
// The run log Log/RidoZERA.log below `cwd` as UTF-8 (it is written in the
// code page); empty when there is none.
std::string ReadRunLog(const std::filesystem::path& cwd);

}  // namespace varnok::test
