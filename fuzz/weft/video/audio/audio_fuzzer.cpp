// The bytes are Ogg or Matroska audio, or pretend to be: decoding them into a WAV file either works
// and leaves a file that its header describes, or fails with a message; and an audio element named
// as Ogg, or not, opens around them or fails with one. Nothing crashes.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/fatal.h"
#include "weft/video/foreign.h"
#include "weft/video/library.h"

using namespace weft::video;

namespace {

/// A folder of this process's own, removed at exit, which is also where decoded files go.
class Scratch {
 public:
  Scratch()
      : folder_((std::filesystem::temp_directory_path() / "weft-audio-fuzz-XXXXXX").string()) {
    base::require(mkdtemp(folder_.data()) != nullptr, "a scratch folder");
    base::require(setenv("XDG_CACHE_HOME", (folder_ + "/cache").c_str(), 1) == 0,
                  "a cache folder of its own");
  }
  ~Scratch() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
};

const Scratch& scratch() {
  static const Scratch made;
  return made;
}

uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
         static_cast<uint32_t>(bytes[at + 3]) << 24;
}

/// The file holds the header and exactly the samples it counts.
void require_consistent(const foreign::Wav& wav) {
  std::ifstream file(wav.path(), std::ios::binary);
  const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  base::require(bytes.size() > 44, "a decoded file without samples");
  const uint32_t data = u32_at(bytes, 40);
  base::require(data == bytes.size() - 44 && u32_at(bytes, 4) == data + 36,
                "a header that doesn't count the samples");
  const uint32_t channels = bytes[22] | bytes[23] << 8;
  base::require(channels > 0 && data % (channels * 2) == 0, "a partial frame of samples");
}

void require_message(const std::expected<Meta, std::string>& opened) {
  if (!opened) base::require(!opened.error().empty(), "a failure without a message");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = scratch().folder();
  const std::span<const uint8_t> bytes(data, size);
  {
    const auto wav = media_library()->decode_wav(bytes);
    if (wav) {
      require_consistent(*wav);
    } else {
      base::require(!wav.error().empty(), "a failure without a message");
    }
  }
  Media& media = *media_library();
  for (const char* name : {"/clip.ogg", "/clip.bin"}) {
    const std::string path = folder + name;
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    foreign::Cell cell;
    require_message(foreign::open_audio(media, cell, Path{path}, {}));
  }
  // Every file goes with its outcome.
  base::require(std::filesystem::is_empty(folder + "/cache/weft-audio"), "a decoded file left");
  return 0;
}
