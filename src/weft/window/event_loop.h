#pragma once

#include <expected>
#include <memory>
#include <string>
#include <vector>

#include "weft/services/clipboard/worker.h"
#include "weft/services/ready_receipt.h"
#include "weft/video/media_service.h"
#include "weft/window/host.h"

namespace weft::window {

/// What names the application to the desktop: its own identifier, or else the program's file name.
std::string identifier_of(const app::Description& application, const Options& options);

/// Runs an application's windows on a platform until the main one has closed or the application
/// quits. Playback runs on the platform's clock and main queue while it lives.
class EventLoop {
 public:
  EventLoop(platform::Platform& platform, Graphics& graphics, std::string identifier);
  /// Closes the windows, then wipes a secret from the clipboard, then removes the ready receipt.
  ~EventLoop();

  /// Fails, with one line for standard error, when the main window cannot be made.
  std::expected<void, std::string> start(app::Description application, const Options& options);
  /// Waits until there is something to do, and does it. Answers whether the loop goes on.
  bool turn();

 private:
  void dispatch(const platform::Event& event);
  void deliver_urls(const app::Arguments& arguments);
  /// Offers a reopen to the applications, else brings a window forward.
  void reopen();
  bool remove_finished_hosts();

  std::shared_ptr<video::MediaService> media_;
  ready_signal::Receipt receipt_;
  clipboard::Worker clipboard_;
  LoopContext context_;
  /// The main window's first.
  std::vector<std::unique_ptr<Host>> hosts_;
};

}  // namespace weft::window
