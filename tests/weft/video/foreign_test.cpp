/*
 * Checks how the sound of an audio element gets played when it comes in a container that is first
 * decoded into a WAV file. The first tests cover the pure parts: the extension of a path or URL,
 * and the header's bytes. The Opening tests run open_audio against a fake media that records what
 * it was asked to fetch, decode and probe, and the Cell passed along holds the decoded file
 * between calls. A source goes to the decoder either by its extension or, when the media can't
 * read it, by its first bytes.
 */
#include "weft/video/foreign.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "support/environment.h"
#include "weft/video/fake/fake_media.h"
#include "weft/video/playback.h"
#include "weft/video/shared.h"
#include "weft/video/wav.h"

namespace weft::video::foreign {
namespace {

TEST(Foreign, FindsTheExtensionOfAFileName) {
  struct Case {
    Source source;
    std::optional<std::string> extension;
  };
  for (const Case& c : {
           // The query and the fragment are cut off before the last dot is looked for, so neither
           // mp3 nor wav is found here, and the result is in lower case.
           Case{Url{"https://example.com/music/b.OGG?x=1.mp3#t=2.wav"}, "ogg"},
           Case{Url{"https://example.com/a.b/c"}, std::nullopt},
           Case{Url{"https://example.com.ogg"}, std::nullopt},
           Case{Url{"https://example.com/"}, std::nullopt},
           Case{Url{"https://example.com/tune.Opus"}, "opus"},
           Case{Path{"/music/tune."}, std::nullopt},
           Case{Path{"/music/tune"}, std::nullopt},
           Case{Path{"/mu.sic/tune"}, std::nullopt},
           Case{Path{"relative/clip.tar.MKA"}, "mka"},
           Case{Path{".webm"}, "webm"},
       }) {
    const std::string text = std::visit(
        [](const auto& source) -> std::string {
          // The alternatives name their text differently, so the branch is chosen at compile time
          // by which member the type has.
          if constexpr (requires { source.url; })
            return source.url;
          else
            return source.path;
        },
        c.source);
    EXPECT_EQ(extension(c.source), c.extension) << text;
  }
  for (const char* name : {"a.ogg", "a.oga", "a.opus", "a.webm", "a.mka", "a.MKV"}) {
    EXPECT_TRUE(foreign_audio(Path{name}, true)) << name;
    EXPECT_FALSE(foreign_audio(Path{name}, false)) << name;
  }
  // The last extension counts, so a.ogg.mp4 is not foreign, and a name without a dot has none.
  for (const char* name : {"a.mp3", "a.wav", "a.flac", "ogg", "a.ogg.mp4"}) {
    EXPECT_FALSE(foreign_audio(Path{name}, true)) << name;
  }
}

TEST(Foreign, LaysOutAWavHeader) {
  const auto header = wav_header(2, 44100, 1000);
  const std::vector<uint8_t> expected = {
      'R',  'I', 'F', 'F', 0x0C, 0x04, 0,   0,   'W', 'A',  'V',  'E',  'f', 'm',  't',
      ' ',  16,  0,   0,   0,    1,    0,   2,   0,   0x44, 0xAC, 0,    0,   0x10, 0xB1,
      0x02, 0,   4,   0,   16,   0,    'd', 'a', 't', 'a',  0xE8, 0x03, 0,   0};
  // The whole header is compared, so a field that changes its place, width or byte order fails
  // here.
  EXPECT_EQ(std::vector<uint8_t>(header.begin(), header.end()), expected);
}

/// A fake media whose decodes make files in a folder of the test's.
class Opening : public testing::Test {
 protected:
  Opening() {
    media->wav_path = folder / "decoded.wav";
    // The fake answers a decode with this path, so a file has to be there already for the tests
    // that look for it.
    std::ofstream(media->wav_path) << "RIFF";
  }

  std::expected<Meta, std::string> open(const Source& source) {
    // Calls within one test share the fixture's cell, so a second open meets what the first one
    // left there.
    return open_audio(*media, cell, source, {{"X-Token", "t"}});
  }

  ::test::TempDir folder;
  std::shared_ptr<test::FakeMedia> media = std::make_shared<test::FakeMedia>();
  Cell cell;
};

TEST_F(Opening, DecodesOggByItsNameOnceAndOpensTheFile) {
  const std::string path = folder / "tune.ogg";
  std::ofstream(path) << "OggS and more";
  // From here on the fake reads nothing but the decoded file, so an open that went to the ogg
  // itself would fail.
  media->only_path = media->wav_path;
  for (int time = 0; time < 2; ++time) {
    const auto meta = open(Path{path});
    ASSERT_TRUE(meta) << meta.error();
  }
  ASSERT_EQ(media->decoded_wavs.size(), 1);
  EXPECT_EQ(std::string(media->decoded_wavs[0].begin(), media->decoded_wavs[0].end()),
            "OggS and more");
  // Both probes name the WAV file and neither the ogg: the extension alone sent it to the decoder.
  EXPECT_EQ(media->probed, (std::vector<Source>{Path{media->wav_path}, Path{media->wav_path}}));
  EXPECT_EQ(cell.wav(), media->wav_path);
}

TEST_F(Opening, SaysWhyOggByItsNameDoesNotOpen) {
  const std::string missing = folder / "missing.opus";
  EXPECT_EQ(open(Path{missing}).error(), "can't read " + missing + ": No such file or directory");

  // A cell of its own for each failure keeps one attempt's outcome out of the next.
  Cell failed;
  media->wav_error = "no Vorbis or Opus audio track";
  EXPECT_EQ(open_audio(*media, failed, Url{"https://example.com/a.webm"}, {}).error(),
            "no Vorbis or Opus audio track");
  EXPECT_EQ(media->fetched, std::vector<std::string>{"https://example.com/a.webm"});
  EXPECT_FALSE(failed.wav());

  Cell unfetched;
  media->body = std::unexpected("HTTP 404");
  EXPECT_EQ(open_audio(*media, unfetched, Url{"https://example.com/a.mka"}, {}).error(),
            "HTTP 404");
  // The count runs over all three failures above: none of them got as far as a probe.
  EXPECT_EQ(media->probes, 0);
}

// The URLs here have no extension, so the media is tried first and the bytes are looked at only
// after it fails.
TEST_F(Opening, SniffsWhatTheMediaCannotRead) {
  struct Case {
    const char* name;
    std::string bytes;
    bool decodes;
  };
  for (const Case& c : {Case{"ogg", "OggS....", true},
                        Case{"matroska", std::string("\x1A\x45\xDF\xA3", 4) + "..", true},
                        Case{"too short", "Ogg", false}, Case{"other", "RIFF....", false}}) {
    SCOPED_TRACE(c.name);
    *media = test::FakeMedia{};
    // The reset above emptied the fake's paths and records. Without it the decodes of the first
    // two cases would still be listed when a later case expects none.
    media->wav_path = folder / "decoded.wav";
    std::ofstream(media->wav_path) << "RIFF";
    media->only_path = media->wav_path;
    Cell sniffed;
    media->body = std::vector<uint8_t>(c.bytes.begin(), c.bytes.end());
    const auto meta = open_audio(*media, sniffed, Url{"https://example.com/stream"}, {});
    if (c.decodes) {
      EXPECT_TRUE(meta) << meta.error();
      EXPECT_EQ(sniffed.wav(), media->wav_path);
    } else {
      // The media's own message stands.
      EXPECT_EQ(meta.error(), "can't read this: https://example.com/stream");
      EXPECT_TRUE(media->decoded_wavs.empty());
    }
  }

  // A fetch that fails while sniffing keeps the first message too; a decode that fails replaces it.
  media->body = std::unexpected("HTTP 500");
  // The last case's only_path still stands, so the first open of this URL fails as it did in the
  // loop.
  Cell unfetched;
  EXPECT_EQ(open_audio(*media, unfetched, Url{"https://example.com/x"}, {}).error(),
            "can't read this: https://example.com/x");
  media->body = std::vector<uint8_t>{'O', 'g', 'g', 'S'};
  media->wav_error = "no audio decoded";
  Cell undecoded;
  EXPECT_EQ(open_audio(*media, undecoded, Url{"https://example.com/x"}, {}).error(),
            "no audio decoded");
}

TEST_F(Opening, KeepsTheFileAsLongAsTheElement) {
  const std::string path = folder / "tune.opus";
  std::ofstream(path) << "OggS";
  media->only_path = media->wav_path;
  {
    auto shared =
        std::make_shared<Shared>(Path{path}, Headers{}, true, media, Playback::real_time());
    // Opens on this thread, so the state can be checked on the next line without waiting.
    shared->open_now();
    EXPECT_EQ(shared->snapshot().state, State::Ready);
    EXPECT_EQ(shared->foreign()->wav(), media->wav_path);
    EXPECT_TRUE(std::filesystem::exists(media->wav_path));
  }
  EXPECT_FALSE(std::filesystem::exists(media->wav_path));

  // A video of that name is the media's to open.
  auto video = std::make_shared<Shared>(Path{path}, Headers{}, false, media, Playback::real_time());
  video->open_now();
  EXPECT_EQ(video->foreign()->wav(), std::nullopt);
  // The one decode is that of the audio element above; the video added none.
  EXPECT_EQ(media->decoded_wavs.size(), 1);
}

}  // namespace
}  // namespace weft::video::foreign
