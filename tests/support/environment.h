#pragma once

#include <string>
#include <string_view>

namespace test {

/// The absolute path of a file in the source tree, such as "tests/base/cases.txt".
std::string source_path(std::string_view relative);

/// The contents of a file in the source tree. Fatal if it can't be read.
std::string read_source_file(std::string_view relative);

/// A variable that a service fixture sets. Fatal if it is unset: a missing server is a failure.
std::string service_variable(const char* name);

/// A fresh folder, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + '/' + std::string(name); }

 private:
  std::string path_;
};

}  // namespace test
