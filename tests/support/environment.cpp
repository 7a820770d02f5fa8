/*
 * Gives tests their source files, service settings and scratch folders, and treats a missing one
 * as fatal.
 */
#include "support/environment.h"

#include <cstdlib>
#include <filesystem>

#include <fmt/core.h>

#include "base/fatal.h"
#include "base/files.h"

namespace test {

std::string source_path(std::string_view relative) {
  return fmt::format("{}/{}", QUILLET_SOURCE_DIR, relative);
}

std::string read_source_file(std::string_view relative) {
  auto contents = base::read_file(source_path(relative));
  if (!contents) base::fatal(contents.error().message());
  return *std::move(contents);
}

std::string service_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value) {
    base::fatal(fmt::format("{} is not set: run through ctest or tests/services/service", name));
  }
  return value;
}

TempDir::TempDir() : path_(std::filesystem::temp_directory_path() / "quillet-test.XXXXXX") {
  // mkdtemp overwrites the six X's in path_ itself, so from here on path_ names the real folder.
  base::require(mkdtemp(path_.data()) != nullptr, "couldn't create a temporary folder");
}

TempDir::~TempDir() {
  // With an error_code, a failed removal is dropped instead of being thrown out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace test
