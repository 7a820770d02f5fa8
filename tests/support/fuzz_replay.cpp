// Stands in for libFuzzer's main: feeds every file of a corpus folder to the fuzz target once.

#include <cstdint>
#include <filesystem>

#include <fmt/core.h>

#include "base/fatal.h"
#include "base/files.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  base::require(argc == 2, "usage: <fuzzer> CORPUS-FOLDER");
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
    auto input = base::read_file(entry.path());
    if (!input) base::fatal(input.error().message());
    fmt::print(stderr, "{}\n", entry.path().filename().string());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input->data()), input->size());
    ++replayed;
  }
  base::require(replayed > 0, "the corpus is empty");
}
