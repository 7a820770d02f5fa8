// The bytes are a media file: opening it and decoding two of its frames either works or fails with
// a message, and never crashes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "base/fatal.h"
#include "weft/video/library.h"

using namespace weft::video;

namespace {

/// A file in a folder of this process's own, removed at exit.
class Scratch {
 public:
  Scratch()
      : folder_((std::filesystem::temp_directory_path() / "weft-media-fuzz-XXXXXX").string()) {
    base::require(mkdtemp(folder_.data()) != nullptr, "a scratch folder");
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  std::string file() const { return folder_ + "/media"; }

 private:
  std::string folder_;
};

const std::string& scratch_file() {
  static const Scratch scratch;
  static const std::string file = scratch.file();
  return file;
}

void require_message(const auto& outcome) {
  if (!outcome) base::require(!outcome.error().empty(), "a failure without a message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(scratch_file(), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  Media& media = *media_library();
  const Path path{scratch_file()};
  for (const bool audio : {false, true}) {
    const auto meta = media.probe(path, {}, audio);
    require_message(meta);
    if (!meta || audio) continue;
    for (const double at : {0.0, meta->duration / 2}) {
      const auto decoded = media.decode(path, {}, at);
      require_message(decoded);
      if (decoded) {
        const auto& frame = decoded->frame;
        base::require(frame.plane0.size() == size_t{frame.width} * frame.height * 4,
                      "a frame of the wrong size");
      }
    }
  }
  return 0;
}
