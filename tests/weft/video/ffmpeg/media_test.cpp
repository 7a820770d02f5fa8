/*
 * Checks probing and single-frame decoding against clips whose frames spell their own number in
 * black and white bars. A test asks for a time, reads the bars back as a string of bits and
 * compares it with the frame that covers that time. Other tests derive new media from the suite's
 * clip, in the same folder, to cover a late start, a display matrix and input that must be refused
 * with an exact message.
 */
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "clips.h"
#include "support/environment.h"
#include "weft/video/library.h"

namespace weft::video {
namespace {

using clips::run_ffmpeg;

class Bars : public clips::BarsSuite {
 protected:
  /// The bars of a picture's middle row, or of its middle column when turned.
  static std::string bits_of(const Decoded& decoded, bool down = false) {
    // Leaves the highest bit first, as the bars are drawn, so the result reads as the frame number
    // in binary.
    std::string bits;
    const ByteFrame& frame = decoded.frame;
    for (uint32_t bar = 0; bar < 6; ++bar) {
      // The middle of each bar, 8, 24 and so on to 88, keeps the sample away from the edges
      // between bars.
      const uint32_t along = bar * 16 + 8;
      const uint32_t x = down ? frame.width / 2 : along;
      const uint32_t y = down ? along : frame.height / 2;
      // Pixels are four bytes in rows without padding, and green is the second byte. The bars are
      // black or white, so one channel tells them apart, and at() throws if the picture is smaller
      // than expected.
      const uint8_t green = frame.plane0.at((size_t{y} * frame.width + x) * 4 + 1);
      bits += green > 128 ? '1' : '0';
    }
    return bits;
  }

  std::shared_ptr<Media> media = media_library();
};

TEST_F(Bars, ProbesAndDecodesTheFrameOfATime) {
  const auto meta = media->probe(Path{bars()}, {}, false);
  ASSERT_TRUE(meta) << meta.error();
  EXPECT_NEAR(meta->duration, 2, 0.05);
  EXPECT_DOUBLE_EQ(meta->frame, 0.04);
  EXPECT_EQ(meta->size, (PixelSize{96, 16}));

  struct Case {
    double at;
    const char* bits;
  };
  // At 25 frames a second 1.02 s is 25.5 frames in, so frame 25 shows, 16 + 8 + 1 or 011001.
  // Likewise 1.5 s falls in frame 37 and 1.98 s in frame 49, the last. The times lie mid-frame, so
  // rounding can't tip them into a neighbour.
  for (const Case& c :
       {Case{0.02, "000000"}, Case{1.02, "011001"}, Case{1.5, "100101"}, Case{1.98, "110001"}}) {
    const auto decoded = media->decode(Path{bars()}, {}, c.at);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->frame.width, 96);
    EXPECT_EQ(decoded->frame.height, 16);
    EXPECT_EQ(bits_of(*decoded), c.bits) << c.at;
  }
}

TEST_F(Bars, CountsTimesFromTheStartOfMediaThatStartsLater) {
  // A transport stream's first frame is at 1.4 s.
  const std::string later = *folder_ / "later.ts";
  run_ffmpeg("-i '" + bars() + "' -c copy '" + later + "'");
  const auto meta = media->probe(Path{later}, {}, false);
  ASSERT_TRUE(meta) << meta.error();
  // The length is still 2 s, not 3.4 s: the late start isn't counted in.
  EXPECT_NEAR(meta->duration, 2, 0.05);
  for (const auto& [at, bits] : {std::pair{0.02, "000000"}, {1.02, "011001"}, {1.98, "110001"}}) {
    const auto decoded = media->decode(Path{later}, {}, at);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(bits_of(*decoded), bits) << at;
  }
}

TEST_F(Bars, TurnsAsTheDisplayMatrixSays) {
  const auto meta = media->probe(Path{turned()}, {}, false);
  ASSERT_TRUE(meta) << meta.error();
  // Width and height are swapped against the 96 × 16 of the coded picture.
  EXPECT_EQ(meta->size, (PixelSize{16, 96}));
  const auto decoded = media->decode(Path{turned()}, {}, 1.02);
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->frame.width, 16);
  ASSERT_EQ(decoded->frame.height, 96);

  const std::string raw = *folder_ / "frame25.bgra";
  // The ffmpeg program applies the display matrix by itself when it decodes, which makes its
  // output a reference for the turn. Frame 25 is the one that covers 1.02 s; the comma is escaped
  // because a bare one would end the filter.
  run_ffmpeg("-i '" + turned() + "' -vf \"select=eq(n\\,25)\" -frames:v 1 -f rawvideo " +
             "-pix_fmt bgra '" + raw + "'");
  std::ifstream file(raw, std::ios::binary);
  const std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(file)), {});
  // Equal sizes, 16 × 96 × 4 = 6144 bytes, keep the loop below within both buffers.
  ASSERT_EQ(theirs.size(), decoded->frame.plane0.size());
  int most = 0;
  for (size_t index = 0; index < theirs.size(); ++index) {
    most = std::max(most, std::abs(theirs[index] - decoded->frame.plane0[index]));
  }
  // Leaves room for two converters to round differently.
  EXPECT_LE(most, 2);
}

TEST_F(Bars, RefusesWhatItCannotOpen) {
  const std::string missing = *folder_ / "missing.mp4";
  EXPECT_EQ(media->probe(Path{missing}, {}, false).error(), "no such file: " + missing);
  // The file exists, so it is the scheme that is refused.
  EXPECT_EQ(media->probe(Url{"file:" + bars()}, {}, false).error(), "invalid URL: file:" + bars());
  EXPECT_EQ(media->probe(Url{"ftp://localhost/a.mp4"}, {}, false).error(),
            "invalid URL: ftp://localhost/a.mp4");
  // A line break in a value would let it add a header of its own, and a name can't hold a space.
  // The expected error is about the header, not about a connection to the port.
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X-Token", "a\r\nHost: elsewhere"}, {"X Token", "a"}, {"X-Token", "a\nb"}}) {
    EXPECT_EQ(media->probe(Url{"http://127.0.0.1:9/a.mp4"}, {{name, value}}, false).error(),
              "invalid HTTP header: " + name);
  }
  // The last argument asks for sound, which the bars clip lacks.
  EXPECT_EQ(media->probe(Path{bars()}, {}, true).error(),
            "no playable audio track (unreachable, or a format FFmpeg can't read)");
  const std::string tone = *folder_ / "tone.wav";
  run_ffmpeg("-f lavfi -i sine=duration=0.5 '" + tone + "'");
  EXPECT_EQ(media->probe(Path{tone}, {}, false).error(), "no playable video track");
  EXPECT_EQ(media->decode(Path{tone}, {}, 0).error(), "no playable video track");
  const auto sound = media->probe(Path{tone}, {}, true);
  ASSERT_TRUE(sound) << sound.error();
  EXPECT_NEAR(sound->duration, 0.5, 0.001);
  // With no pictures to time, a frame counts as a thirtieth of a second, and there is no size.
  EXPECT_DOUBLE_EQ(sound->frame, 1.0 / 30);
  EXPECT_FALSE(sound->size);

  // A video stream that says it is 0 pixels wide: its width field is made 0.
  const std::string raw = *folder_ / "raw.mkv";
  run_ffmpeg("-f lavfi -i nullsrc=s=96x16:r=25:d=1 -c:v rawvideo -pix_fmt gray '" + raw + "'");
  std::ifstream in(raw, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  const size_t width = bytes.find("\xB0\x81\x60");
  ASSERT_NE(width, std::string::npos);
  // Of the three bytes found, the last is the value, 0x60 or 96. Overwriting it in place keeps the
  // file's length and every other field as they were.
  bytes[width + 2] = 0;
  const std::string flat = *folder_ / "flat.mkv";
  std::ofstream(flat, std::ios::binary) << bytes;
  EXPECT_EQ(media->probe(Path{flat}, {}, false).error(), "video track has no size");
  EXPECT_EQ(media->decode(Path{flat}, {}, 0).error(), "video track has no size");

  const std::string empty = *folder_ / "empty.mp4";
  // Opening the stream creates the file, and nothing is written to it.
  std::ofstream(empty).flush();
  EXPECT_THAT(media->probe(Path{empty}, {}, false).error(), testing::StartsWith(empty + ": "));
}

}  // namespace
}  // namespace weft::video
