/*
 * Encodes frames by piping raw RGBA into an ffmpeg child process. start picks the codec from the
 * file's extension, spawns the encoder and keeps the pipe's writing end; add queues frames, which
 * a background thread writes to the pipe. finish drains that queue, closes the pipe and waits for
 * the child, in that order, since ffmpeg completes the file only at the end of its input.
 */
#include "weft/tooling/record/video.h"

#include <filesystem>
#include <ranges>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/try.h"

namespace weft::tooling {
namespace {

std::string error_text(int code) {
  return std::generic_category().message(code);
}

// Chooses the codec by extension, whatever its case, and rejects others before any process starts.
Outcome<std::string> output_options(const std::string& path) {
  const std::string tags = " -colorspace bt709 -color_primaries bt709 -color_trc bt709";
  // Pads odd sides, since 4:2:0 halves the colour planes: 101 pixels become ceil(50.5) * 2 = 102.
  const std::string yuv420 =
      " -vf pad=ceil(iw/2)*2:ceil(ih/2)*2,scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
  const std::string extension =
      base::ascii::to_lower(std::filesystem::path(path).extension().string());
  if (extension == ".mp4")
    return "-c:v libx264 -preset medium -crf 18" + yuv420 + tags + " -movflags +faststart";
  if (extension == ".webm")
    return "-c:v libvpx-vp9 -crf 30 -b:v 0 -row-mt 1 -deadline good -cpu-used 4" + yuv420 + tags;
  if (extension == ".mov") {
    // Keeps alpha and full colour resolution, so odd sizes need no padding.
    return "-c:v prores_ks -profile:v 4444 -pix_fmt yuva444p10le -vf "
           "scale=out_color_matrix=bt709:out_range=tv -vendor apl0" +
           tags;
  }
  return failure("--video {}: use a .mp4, .mov or .webm file", path);
}

// The words are taken by value because argv points into them, and they must live until the spawn
// returns.
Outcome<pid_t> spawn(std::vector<std::string> words, int input) {
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The duplicate on standard input does not carry the close-on-exec flag, so it survives into
  // ffmpeg. Standard error is left alone, so ffmpeg's own messages still show.
  posix_spawn_file_actions_adddup2(&files, input, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int error = posix_spawnp(&child, argv[0], &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (error == ENOENT)
    return failure(
        "--video needs ffmpeg on PATH (macOS: brew install ffmpeg; Debian/Ubuntu: apt install "
        "ffmpeg)");
  if (error) return failure("ffmpeg: {}", error_text(error));
  return child;
}

}  // namespace

Outcome<std::unique_ptr<VideoWriter>> VideoWriter::start(const std::string& path,
                                                         std::uint32_t width, std::uint32_t height,
                                                         double fps) {
  TRY_ASSIGN(const std::string output, output_options(path));
  const std::string command = fmt::format(
      "ffmpeg -hide_banner -loglevel error -nostdin -y -f rawvideo -pix_fmt rgba -s {}x{} -r {} -i "
      "- {}",
      width, height, base::float_text(fps), output);
  std::vector<std::string> words;
  // The command is split at spaces without a shell; the path is added as a word of its own, so
  // spaces in it do no harm.
  for (auto word : std::views::split(command, ' ')) words.emplace_back(word.begin(), word.end());
  // Otherwise "-x.mp4" would be an option to it, and "tcp://host/x.mp4" a protocol.
  words.push_back(path.starts_with('/') ? path : "./" + path);

  // The last word always holds a slash, so the folder is never empty: "x.mp4" became "./x.mp4",
  // whose folder is ".".
  const auto folder = std::filesystem::path(words.back()).parent_path();
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return failure("{}: {}", folder.string(), error.message());

  int ends[2];
  // With close-on-exec, ffmpeg does not inherit the writing end; if it did, its input would never
  // end.
  if (pipe2(ends, O_CLOEXEC) != 0) return failure("ffmpeg: {}", error_text(errno));
  base::UniqueFd reading(ends[0]), writing(ends[1]);
  // Our copy of the reading end closes on return, so once ffmpeg has gone a write fails instead of
  // filling the pipe and blocking.
  TRY_ASSIGN(const pid_t encoder, spawn(std::move(words), reading.get()));
  return std::unique_ptr<VideoWriter>(new VideoWriter(path, encoder, std::move(writing)));
}

Outcome<> VideoWriter::add(Image frame) {
  const Outcome<> queued = queue_.push([this, frame = std::move(frame)]() -> Outcome<> {
    if (base::write_all(input_.get(),
                        {reinterpret_cast<const char*>(frame.rgba.data()), frame.rgba.size()}))
      return {};
    return std::unexpected(error_text(errno));
  });
  // When the queue takes no more frames, finishing here gives an error that includes how ffmpeg
  // ended.
  return queued ? queued : finish();
}

Outcome<> VideoWriter::finish() {
  const Outcome<> written = queue_.finish();
  // An empty input_ marks a writer already finished, so the child is not waited for twice.
  if (!input_) return {};
  // Closing the pipe must come before the wait: ffmpeg reads until its input ends, and both sides
  // would otherwise wait on each other.
  input_ = {};
  int status = 0;
  if (TEMP_FAILURE_RETRY(waitpid(encoder_, &status, 0)) < 0)
    return failure("ffmpeg: {}", error_text(errno));
  const std::string ending = WIFEXITED(status) ? fmt::format("exit status: {}", WEXITSTATUS(status))
                                               : fmt::format("signal: {}", WTERMSIG(status));
  // A failed write is reported ahead of the exit status, with both in the message, as ffmpeg may
  // stop reading and still exit with 0.
  if (!written)
    return failure("ffmpeg stopped reading frames ({}; {}); see its message above", written.error(),
                   ending);
  if (status != 0) return failure("ffmpeg failed writing {} ({})", path_, ending);
  return {};
}

}  // namespace weft::tooling
