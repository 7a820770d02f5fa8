// Plays one video, filling the window:
//
//     media_player clip.mp4 [--paused] [--loop] [--muted]
//     media_player https://example.com/clip.mp4 --size 640x360 --snap frame.png --at 1.0
//
// What follows the media and its own three options is the launcher's: a window, or a headless
// run on the virtual clock.

#include <string>
#include <string_view>
#include <vector>

#include <fmt/core.h>

#include "weft/app/app.h"
#include "weft/launcher/launch.h"
#include "weft/video/video.h"

namespace {

using namespace weft;

struct Player {
  video::Video video;
};

el::El view(const Player& player) {
  return el::column(el::video(player.video).w_full().h_full())
      .w_full()
      .h_full()
      .fill(color::kBlack);
}

video::Source source_of(const std::string& text) {
  if (text.starts_with("http://") || text.starts_with("https://")) return video::Url{text};
  return video::Path{text};
}

}  // namespace

int main(int argc, char** argv) {
  // The media comes first; what follows is ours or the launcher's.
  if (argc < 2 || std::string_view(argv[1]).starts_with("--")) {
    fmt::print(stderr, "usage: media_player PATH|URL [--paused] [--loop] [--muted] [options]\n");
    return 2;
  }
  const std::string media = argv[1];
  std::vector<std::string> rest;
  bool paused = false;
  bool loop = false;
  bool muted = false;
  for (int index = 2; index < argc; ++index) {
    const std::string_view arg = argv[index];
    if (arg == "--paused") {
      paused = true;
    } else if (arg == "--loop") {
      loop = true;
    } else if (arg == "--muted") {
      muted = true;
    } else {
      rest.emplace_back(arg);
    }
  }

  const auto make = [&] {
    Player player{video::Video::of(source_of(media))};
    player.video.set_looping(loop);
    player.video.set_muted(muted);
    player.video.set_playing(!paused);
    return player;
  };
  app::App<Player> application("Media player", make, view);
  application.size = {640, 360};
  application.args = std::move(rest);
  return launch(std::move(application), argc, argv);
}
