// Ogg and Matroska audio decoded into WAV files, and audio fetched over HTTP from a server of the
// test's own. The clips are made with the ffmpeg program.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "clips.h"
#include "support/environment.h"
#include "weft/video/library.h"
#include "weft/video/playback.h"
#include "weft/video/shared.h"
#include "weft/video/wav.h"

namespace weft::video {
namespace {

using testing::HasSubstr;

using clips::run_ffmpeg;

// A file that can't be opened gives an empty vector, not a failure; the checks on the contents
// then have to catch it.
std::vector<uint8_t> bytes_of(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// WAV numbers are little-endian: the bytes 00 77 01 00 read as 0x17700, or 96000. The top byte is
// cast before its shift, since as an `int` it could reach the sign bit. `at` throws where the file
// is too short.
uint32_t u32_at(const std::vector<uint8_t>& bytes, size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
         static_cast<uint32_t>(bytes.at(at + 3)) << 24;
}
uint16_t u16_at(const std::vector<uint8_t>& bytes, size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

/// What a WAV file says of itself.
struct Wave {
  uint32_t riff = 0;
  uint16_t channels = 0;
  uint32_t rate = 0;
  uint32_t byte_rate = 0;
  uint16_t block = 0;
  uint32_t data = 0;
  size_t size = 0;
  /// The largest magnitude among the samples.
  int peak = 0;

  // Reads the plain 44-byte header, with a 16-byte format chunk and the data chunk right behind
  // it. The offsets below are fixed, so a file with another chunk in between fails the check for
  // "data" at 36.
  static Wave of(const std::string& path) {
    const auto bytes = bytes_of(path);
    EXPECT_GE(bytes.size(), 44);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
    Wave wave{.riff = u32_at(bytes, 4),
              .channels = u16_at(bytes, 22),
              .rate = u32_at(bytes, 24),
              .byte_rate = u32_at(bytes, 28),
              .block = u16_at(bytes, 32),
              .data = u32_at(bytes, 40),
              .size = bytes.size()};
    // Samples are 16-bit and signed, whatever the channel. `std::abs` works on an `int`, so -32768
    // gives 32768 and doesn't overflow.
    for (size_t at = 44; at + 1 < bytes.size(); at += 2) {
      wave.peak = std::max(wave.peak, std::abs(static_cast<int16_t>(u16_at(bytes, at))));
    }
    return wave;
  }
};

mode_t mode_of(const std::string& path) {
  struct stat status{};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  // Drops the file type bits and keeps the permissions, so the result compares directly with 0700
  // or 0600.
  return status.st_mode & 07777;
}

/// A loopback HTTP server: /a.ogg is the sine, anything else is 404. Keeps every request.
class Server {
 public:
  explicit Server(std::vector<uint8_t> body) : body_(std::move(body)) {
    const clips::Listener listener = clips::listen_on_loopback();
    listener_ = listener.socket;
    port_ = listener.port;
    // Started last, once the socket and port are set: the thread reads `listener_`, and `url`
    // works as soon as the constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~Server() {
    ::shutdown(listener_, SHUT_RDWR);
    // The shutdown above makes the blocked accept fail, which ends `serve`. The descriptor is
    // closed only after the join, so the thread can't be left using a number that has been given
    // to something else.
    thread_.join();
    ::close(listener_);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  // Takes one connection at a time, on the server's thread, until accepting fails.
  void serve() {
    while (true) {
      const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) return;
      const std::string request = clips::read_request(connection);
      {
        const std::lock_guard lock(mutex_);
        // Kept before the answer is sent, so a client that has its answer finds its request in
        // `requests`.
        requests_.push_back(request);
      }
      std::string answer;
      // The space or question mark ends the path, so a longer name such as /a.oggx gets the 404.
      if (request.starts_with("GET /a.ogg ") || request.starts_with("GET /a.ogg?")) {
        answer = "HTTP/1.1 200 OK\r\nContent-Type: audio/ogg\r\nContent-Length: " +
                 std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
        answer.append(body_.begin(), body_.end());
      } else {
        answer = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      }
      clips::send_all(connection, answer);
      ::close(connection);
    }
  }

  std::vector<uint8_t> body_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
  mutable std::mutex mutex_;
  std::vector<std::string> requests_;
};

class Audio : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new ::test::TempDir();
    // Before the first decode of this process, which clears out what is a day old.
    const std::string cache = *folder_ / "cache";
    ::setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // Made here with the mode the umask leaves; a test later expects the decoder's folder to be
    // 0700.
    std::filesystem::create_directories(decoded_folder());
    std::ofstream(stale()) << "old";
    // An hour past the one-day limit, so the first decode should remove it.
    std::filesystem::last_write_time(
        stale(), std::filesystem::file_time_type::clock::now() - std::chrono::hours(25));
    // Holds the name made of this process's id and the number 0, so the decoder meets a name
    // already in use.
    std::ofstream(taken()) << "someone else's";

    const std::string sine = "-f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 ";
    run_ffmpeg(sine + "-ac 1 -c:a libopus '" + clip("sine.opus") + "'");
    // Copies the packets unchanged and alters only the gain in the Opus header. That gain is in
    // 1/256 dB, so -1536 is -6 dB, or 10^(-6/20) = 0.5012 of the amplitude.
    run_ffmpeg("-i '" + clip("sine.opus") + "' -c:a copy -bsf:a opus_metadata=gain=-1536 '" +
               clip("quiet.opus") + "'");
    // An Ogg file whose codec is neither Vorbis nor Opus, to show that the container alone isn't
    // enough.
    run_ffmpeg(sine + "-ac 1 -c:a flac '" + clip("flac.ogg") + "'");
    run_ffmpeg(
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=0.5 -ac 2 "
        "-c:a libvorbis '" +
        clip("vorbis.mka") + "'");
    // Mapping family 1 with only two channels: it is refused for its mapping, as plain stereo Opus
    // is supported.
    run_ffmpeg(sine + "-ac 2 -c:a libopus -mapping_family 1 '" + clip("mapped.opus") + "'");
  }
  static void TearDownTestSuite() { delete folder_; }

  static std::string clip(const std::string& name) { return *folder_ / name; }
  static std::string decoded_folder() { return *folder_ / "cache/weft-audio"; }
  static std::string stale() { return decoded_folder() + "/1-0.wav"; }
  static std::string taken() {
    return decoded_folder() + "/" + std::to_string(::getpid()) + "-0.wav";
  }

  static std::expected<foreign::Wav, std::string> decode(const std::string& name) {
    return media_library()->decode_wav(bytes_of(clip(name)));
  }

  static ::test::TempDir* folder_;
};

::test::TempDir* Audio::folder_ = nullptr;

TEST_F(Audio, DecodesOpusIntoAPrivateWavThatGoesWithIt) {
  // Declared outside the block so that it outlives the `Wav`, whose file must be gone once the
  // block ends.
  std::string path;
  {
    const auto wav = decode("sine.opus");
    ASSERT_TRUE(wav) << wav.error();
    path = wav->path();
    const Wave wave = Wave::of(path);
    // One second of mono at 48000 Hz with 2 bytes a sample is 96000 bytes, and the header adds 44.
    // The RIFF size leaves out its own first 8 bytes, hence 96036.
    EXPECT_EQ(wave.size, 96044);
    EXPECT_EQ(wave.riff, 96036);
    EXPECT_EQ(wave.data, 96000);  // 48000 samples
    EXPECT_EQ(wave.channels, 1);
    EXPECT_EQ(wave.rate, 48000);
    EXPECT_EQ(wave.byte_rate, 96000);
    EXPECT_EQ(wave.block, 2);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), decoded_folder());
    EXPECT_EQ(mode_of(decoded_folder()), 0700);
    EXPECT_EQ(mode_of(path), 0600);

    // The first decode cleared out the day-old file, and took the next number after a name that
    // was there already, leaving that file alone.
    EXPECT_FALSE(std::filesystem::exists(stale()));
    EXPECT_NE(path, taken());
    EXPECT_EQ(bytes_of(taken()).size(), std::string("someone else's").size());

    const auto quiet = decode("quiet.opus");
    ASSERT_TRUE(quiet) << quiet.error();
    EXPECT_NE(quiet->path(), path);
    const Wave halved = Wave::of(quiet->path());
    // The gain changes loudness only, so the length must match the plain clip's.
    EXPECT_EQ(halved.data, wave.data);
    // Comparing the two peaks tests the header's gain without relying on the sine's exact level.
    EXPECT_NEAR(static_cast<double>(halved.peak) / wave.peak, 0.5012, 0.01)
        << halved.peak << " of " << wave.peak;
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(Audio, DecodesOnSeveralThreadsIntoFilesOfTheirOwn) {
  const auto bytes = bytes_of(clip("sine.opus"));
  std::vector<std::expected<foreign::Wav, std::string>> decoded;
  // Filled before any thread starts: a vector that grew later could move the elements the threads
  // write to.
  for (int thread = 0; thread < 4; ++thread) decoded.emplace_back(std::unexpected("not run"));
  std::vector<std::thread> threads;
  // Each thread writes an element of its own, so the results need no lock; the input bytes are
  // shared but only read.
  for (auto& wav : decoded) threads.emplace_back([&] { wav = media_library()->decode_wav(bytes); });
  for (std::thread& thread : threads) thread.join();
  // `decoded` still holds every `Wav` here, so the files exist side by side and their names must
  // all differ.
  std::vector<std::string> paths;
  for (const auto& wav : decoded) {
    ASSERT_TRUE(wav) << wav.error();
    EXPECT_EQ(Wave::of(wav->path()).data, 96000);
    paths.push_back(wav->path());
  }
  std::ranges::sort(paths);
  // `unique` finds only neighbouring duplicates, hence the sort. With none, the range it returns
  // starts at the end.
  EXPECT_EQ(std::ranges::unique(paths).begin(), paths.end());
}

TEST_F(Audio, DecodesVorbisInMatroska) {
  const auto wav = decode("vorbis.mka");
  ASSERT_TRUE(wav) << wav.error();
  const Wave wave = Wave::of(wav->path());
  EXPECT_EQ(wave.channels, 2);
  EXPECT_EQ(wave.rate, 44100);
  // Two channels of 2 bytes make 4 bytes a frame.
  EXPECT_EQ(wave.byte_rate, 44100 * 4);
  EXPECT_EQ(wave.block, 4);
  // Half a second at 44100 Hz is 22050 frames; the tolerance is about 5 percent of that.
  EXPECT_NEAR(wave.data / 4.0, 22050, 1100);
  // An eighth of 32768 is 4096, and divided by the square root of 2 it is about 2896, which leaves
  // some room for lossy coding.
  EXPECT_GT(wave.peak, 2500);  // an eighth of full scale, spread over two channels
}

TEST_F(Audio, RefusesWhatItCannotDecodeAndLeavesNoFile) {
  const auto sine = bytes_of(clip("sine.opus"));
  // A page's checksum covers it whole: a changed checksum in each audio page drops them all.
  std::vector<uint8_t> bad_crc = sine;
  size_t pages = 0;
  // Starting at 1 passes over the first page, which holds the Opus identification. The first match
  // is then the page of tags, which `>= 2` spares, so the headers stay valid and only audio pages
  // are spoilt. A page's checksum starts at its byte 22, and flipping one byte of it is enough.
  for (size_t at = 1; at + 4 < bad_crc.size(); ++at) {
    if (std::memcmp(&bad_crc[at], "OggS", 4) == 0 && ++pages >= 2) bad_crc[at + 22] ^= 0xFF;
  }
  std::vector<uint8_t> random(4096);
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  uint32_t state = 7;
  for (uint8_t& byte : random)
    byte = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    testing::Matcher<std::string> message;
  };
  // The truncated case ends inside the first packet: 27 bytes of page header and 1 segment length
  // leave 12 of the 19 bytes of Opus identification. Bad checksums may show up either as a failed
  // read or as an end without audio, so both messages pass.
  const std::vector<Case> cases = {
      {"empty", {}, testing::StartsWith("can't decode this audio: ")},
      {"random", random, testing::StartsWith("can't decode this audio: ")},
      {"truncated", std::vector<uint8_t>(sine.begin(), sine.begin() + 40),
       testing::StartsWith("can't decode this audio: ")},
      {"bad checksums", bad_crc,
       testing::AnyOf(testing::StartsWith("can't decode this audio: "), "no audio decoded")},
      {"flac alone", bytes_of(clip("flac.ogg")), "no Vorbis or Opus audio track"},
      {"channel mapping", bytes_of(clip("mapped.opus")),
       "Opus with 2 channels isn't supported (mono and stereo are)"},
  };
  for (const Case& c : cases) {
    const auto wav = media_library()->decode_wav(c.bytes);
    ASSERT_FALSE(wav) << c.name;
    // The case's name is printed on failure, since all cases share these lines.
    EXPECT_THAT(wav.error(), c.message) << c.name;
  }
  // Only the files that the other tests' decodes hold, and the one that was someone else's.
  for (const auto& entry : std::filesystem::directory_iterator(decoded_folder())) {
    EXPECT_EQ(entry.path(), taken());
  }
}

TEST_F(Audio, FetchesAnOggUrlWithItsHeadersAndRefusesBadOnesBeforeAnyRequest) {
  Server server(bytes_of(clip("sine.opus")));
  const Headers headers = {{"X-Token", "secret"}, {"Accept-Language", "fr"}};

  Shared fetched(Url{server.url("/a.ogg?v=1")}, headers, true, media_library(),
                 Playback::real_time());
  // The state is read right after this call, so the opening has to be finished when it returns.
  fetched.open_now();
  const Snapshot snapshot = fetched.snapshot();
  ASSERT_EQ(snapshot.state, State::Ready) << snapshot.error.value_or("");
  EXPECT_NEAR(*snapshot.duration, 1, 0.001);
  // A WAV path is there only if the Ogg was decoded in-process, not opened directly.
  ASSERT_TRUE(fetched.foreign()->wav());
  EXPECT_EQ(Wave::of(*fetched.foreign()->wav()).data, 96000);
  // Exactly one request: the body is fetched once and everything else comes from it. It is an
  // assertion because the next lines index the first request.
  ASSERT_EQ(server.requests().size(), 1);
  EXPECT_THAT(server.requests()[0], HasSubstr("GET /a.ogg?v=1 HTTP/1.1\r\n"));
  EXPECT_THAT(server.requests()[0], HasSubstr("\r\nX-Token: secret\r\n"));
  EXPECT_THAT(server.requests()[0], HasSubstr("\r\nAccept-Language: fr\r\n"));

  // The media libraries' own opening, which a player uses, sends them too.
  const auto meta = media_library()->probe(Url{server.url("/a.ogg")}, headers, true);
  ASSERT_TRUE(meta) << meta.error();
  // At least two, as the library may ask more than once while probing; the second request is the
  // probe's first.
  ASSERT_GE(server.requests().size(), 2);
  EXPECT_THAT(server.requests()[1], HasSubstr("\r\nX-Token: secret\r\n"));

  // Taken before the refused cases, so that the comparison after them shows that none reached the
  // server.
  const size_t before = server.requests().size();
  // A CR, LF or NUL in a value could end the header line early or start another one, as the first
  // case tries with a Host. The NUL case gives its length, because a plain C string would stop at
  // "a". The last three have names that aren't valid header names: with a space, with a colon, and
  // empty.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"X-Token", "a\r\nHost: elsewhere"},
                                                        {"X-Token", "a\nb"},
                                                        {"X-Token", "a\rb"},
                                                        {"X-Token", std::string("a\0b", 3)},
                                                        {"X Token", "a"},
                                                        {"X-Token:", "a"},
                                                        {"", "a"}}) {
    Shared refused(Url{server.url("/a.ogg")}, {{name, value}}, true, media_library(),
                   Playback::real_time());
    refused.open_now();
    EXPECT_EQ(refused.snapshot().error, "invalid HTTP header: " + name);
    // The same refusal is expected from the library's own opening, which doesn't go through
    // `Shared`.
    EXPECT_EQ(media_library()->probe(Url{server.url("/a.ogg")}, {{name, value}}, true).error(),
              "invalid HTTP header: " + name);
  }
  // The file URL names a clip that exists, so its refusal can't come from a missing file. The
  // httpx URL catches a check that only looks for "http" at the start.
  for (const std::string& url :
       std::vector<std::string>{"ftp://127.0.0.1/a.ogg", "file:" + clip("sine.opus"),
                                "tcp://127.0.0.1:9/a.ogg", "httpx://127.0.0.1/a.ogg"}) {
    Shared refused(Url{url}, {}, true, media_library(), Playback::real_time());
    refused.open_now();
    EXPECT_EQ(refused.snapshot().error, "invalid URL: " + url);
  }
  EXPECT_EQ(server.requests().size(), before);

  Shared missing(Url{server.url("/gone.ogg")}, {}, true, media_library(), Playback::real_time());
  missing.open_now();
  EXPECT_EQ(missing.snapshot().error, "HTTP 404");
}

TEST_F(Audio, StopsFetchingABodyThatRunsOverTheLimit) {
  // One server sends Ogg pages for as long as anyone reads; the other says at once that its body
  // is too long, and sends none of it.
  const auto serve = [](bool endless) {
    const clips::Listener listener = clips::listen_on_loopback();
    // Captures by value, since the thread is detached and outlives this call. The socket already
    // listens, so the URL returned below can be used before the thread gets to accept.
    std::thread([listener, endless] {
      const int connection = ::accept4(listener.socket, nullptr, nullptr, SOCK_CLOEXEC);
      ::close(listener.socket);
      if (connection < 0) return;
      clips::read_request(connection);
      // The endless answer gives no length, so only counting what arrives can stop it. The other
      // announces 2000000 bytes, over the limit of 1048576, and can be refused from its header.
      const std::string head = endless ? "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"
                                       : "HTTP/1.1 200 OK\r\nContent-Length: 2000000\r\n\r\n";
      clips::send_all(connection, head);
      std::string page(64 * 1024, 'x');
      page.replace(0, 4, "OggS");
      // Ends when the reader closes the connection and the send fails. MSG_NOSIGNAL turns that
      // into an error; without it SIGPIPE would end the test program.
      while (endless && ::send(connection, page.data(), page.size(), MSG_NOSIGNAL) > 0) {
      }
      ::close(connection);
    }).detach();
    return "http://127.0.0.1:" + std::to_string(listener.port) + "/a.ogg";
  };
  for (const bool endless : {true, false}) {
    // The limit is 1 MiB, or 16 of the endless server's 64 KiB pages, so the body runs over it
    // with the seventeenth.
    const auto fetched = media_library()->fetch(Url{serve(endless)}, {}, 1 << 20);
    ASSERT_FALSE(fetched) << endless;
    EXPECT_EQ(fetched.error(), "audio over 1 MiB is not fetched");
  }
}

TEST_F(Audio, OpensOggByItsExtensionAndFallsBackOnItsSignature) {
  // Named as Ogg, decoded in-process; named otherwise, opened directly.
  const std::string disguised = clip("disguised.mp3");
  std::filesystem::copy_file(clip("sine.opus"), disguised,
                             std::filesystem::copy_options::overwrite_existing);
  for (const std::string& path : {clip("sine.opus"), disguised}) {
    Shared audio(Path{path}, {}, true, media_library(), Playback::real_time());
    audio.open_now();
    const Snapshot snapshot = audio.snapshot();
    ASSERT_EQ(snapshot.state, State::Ready) << snapshot.error.value_or("");
    EXPECT_NEAR(*snapshot.duration, 1, 0.01);
    // Both paths hold the same bytes and become ready, so the name alone decides whether a WAV is
    // made.
    EXPECT_EQ(audio.foreign()->wav().has_value(), path == clip("sine.opus"));
  }
  Shared flac(Path{clip("flac.ogg")}, {}, true, media_library(), Playback::real_time());
  flac.open_now();
  // The .ogg name leads to the in-process decoder, which refuses FLAC with its own message.
  EXPECT_EQ(flac.snapshot().error, "no Vorbis or Opus audio track");
  const std::string missing = clip("missing.ogg");
  Shared gone(Path{missing}, {}, true, media_library(), Playback::real_time());
  gone.open_now();
  // The message carries the path and the system's reason, unlike the decoding errors.
  EXPECT_EQ(gone.snapshot().error, "can't read " + missing + ": No such file or directory");
}

}  // namespace
}  // namespace weft::video
