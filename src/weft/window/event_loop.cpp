/*
 * Runs the application's windows on one thread, each behind a Host, with the main window's first
 * in the list. start flattens the description into windows, creates all the hosts, delivers URLs
 * and then resumes them. After that the caller repeats turn, which sleeps until an event or the
 * earliest deadline, runs due media work, passes the events on and removes finished hosts. The
 * hosts share one context, whose exit value ends the loop.
 */
#include "weft/window/event_loop.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/debug_quoted.h"
#include "base/number.h"
#include "base/try.h"
#include "weft/events/link.h"
#include "weft/platform/main_queue.h"
#include "weft/video/playback.h"

namespace weft::window {
namespace {

/// The scene and the size are meant for the main window, and for the one that the user named.
Options options_for(const app::Description& window, bool is_main, Options options) {
  if (!is_main && options.window != window.key) {
    options.scene.reset();
    options.size.reset();
  }
  // A secondary window's own arguments replace those of the command line, even if the user named
  // that window.
  if (!is_main && window.args) options.arguments = *window.args;
  return options;
}

/// The desktop's displays in its pixels, the first being the main one.
std::vector<app::Display> displays_of(const platform::Platform& platform) {
  std::vector<app::Display> list;
  for (const platform::Display& display : platform.displays()) {
    // Points times scale, in double: a width of 1536 points at a scale of 1.25 is 1920 pixels.
    const auto pixel = [&](float points) { return std::round(double(points) * display.scale); };
    list.push_back({.origin = {base::saturate_cast<std::int32_t>(pixel(display.frame.x)),
                               base::saturate_cast<std::int32_t>(pixel(display.frame.y))},
                    .width = base::saturate_cast<std::uint32_t>(pixel(display.frame.width)),
                    .height = base::saturate_cast<std::uint32_t>(pixel(display.frame.height)),
                    .scale = display.scale,
                    .primary = list.empty()});
  }
  return list;
}

}  // namespace

std::string identifier_of(const app::Description& application, const Options& options) {
  if (!application.identifier.empty()) return application.identifier;
  // Without a slash, rfind gives npos, and adding 1 wraps it to 0, so the whole name is kept.
  // "/usr/bin/demo" gives "demo"; a trailing slash leaves nothing, and the fallback applies.
  const std::string name = options.program.substr(options.program.rfind('/') + 1);
  return name.empty() ? "weft-app" : name;
}

// The clock hook holds the platform by reference, so the platform must outlive the media service.
// Finished tasks come back through the main queue.
EventLoop::EventLoop(platform::Platform& platform, Graphics& graphics, std::string identifier)
    : media_(std::make_shared<video::MediaService>(video::MediaService::Hooks{
          .now = [&platform] { return platform.now(); },
          .post = [main = platform.main_queue()](
                      video::MediaService::Task task) { main->post(std::move(task)); }})),
      receipt_(std::move(identifier)),
      clipboard_(platform.clipboard(), platform.main_queue()),
      context_{platform, graphics, clipboard_, receipt_} {
  video::MediaService::install(media_);
}

EventLoop::~EventLoop() {
  // The hosts go while the media service is still installed, and only then is it withdrawn.
  hosts_.clear();
  video::MediaService::install(nullptr);
}

std::expected<void, std::string> EventLoop::start(app::Description application,
                                                  const Options& options) {
  if (!application.icon.empty()) context_.platform.set_icon(application.icon);
  // The key and the shared state are copied now, because flatten takes the application away below.
  const std::string main_key = application.key;
  const std::shared_ptr<app::Shared> main = application.shared;
  if (application.windows_for) app::add_windows_for(application, displays_of(context_.platform));
  auto windows = app::flatten(std::move(application));
  if (!windows) return std::unexpected("window keys: " + windows.error());
  if (options.window &&
      std::ranges::find(*windows, *options.window, &app::Description::key) == windows->end()) {
    return std::unexpected(
        fmt::format("no window {}; use --list-windows", base::debug_quoted(*options.window)));
  }
  const std::string selected = options.window.value_or(windows->front().key);

  for (app::Description& window : *windows) {
    // The list is empty only for the first window, which is how the main one is told from the
    // rest.
    Options own = options_for(window, hosts_.empty(), options);
    if (options.prepare) {
      // The hook is given this window's own options before its host starts; an error from it ends
      // the start.
      TRY(options.prepare(window, {.main = hosts_.empty(), .selected = window.key == selected},
                          own));
    }
    TRY_ASSIGN(auto host, Host::start(std::move(window), own, context_));
    // A window plays its videos and sounds in real time, and so does every later one.
    video::enable_playback();
    hosts_.push_back(std::move(host));
  }
  // Every host exists by now and none has been resumed, so a URL can reach any window before the
  // first one resumes.
  deliver_urls(options.arguments);
  for (const auto& host : hosts_) {
    host->resume();
    if (const auto failure = main->failure()) {
      return std::unexpected("could not create the window " + main_key + ": " + *failure);
    }
    // Set once the first window has been resumed without a failure, and before the next one is.
    context_.running = true;
  }
  return {};
}

void EventLoop::deliver_urls(const app::Arguments& arguments) {
  for (const std::string& argument : arguments) {
    if (open_url::scheme_of(argument).empty()) continue;
    // any_of stops at the first host that takes the URL, so no two windows open the same one.
    std::ignore =
        std::ranges::any_of(hosts_, [&](const auto& host) { return host->deliver_url(argument); });
  }
}

// One round of the loop; false means that it is over. The order matters: hosts hear new_events
// before the round's events and about_to_wait after them, and finished ones are removed last, so
// the list does not change while events are being passed on.
bool EventLoop::turn() {
  Deadline deadline;
  // A host with no deadline does not shorten the wait; if nobody has one, the platform is given
  // none.
  for (const auto& host : hosts_) deadline = earliest({deadline, host->wake_deadline()});
  deadline = earliest({deadline, media_->tick_deadline()});
  const std::vector<platform::Event> events = context_.platform.wait(deadline);
  media_->run_due();

  for (const auto& host : hosts_) host->new_events();
  for (const platform::Event& event : events) dispatch(event);
  for (const auto& host : hosts_) host->about_to_wait();

  const bool main_closed = remove_finished_hosts();
  // The maximum can only raise the exit value, so closing the main window never weakens an exit
  // already asked for.
  if (main_closed) context_.exit = std::max(context_.exit, Exit::Terminate);
  if (context_.exit == Exit::Terminate) {
    for (const auto& host : hosts_) host->terminate();
  }
  return context_.exit == Exit::No;
}

void EventLoop::dispatch(const platform::Event& event) {
  // Once an exit is set, the rest of the batch is dropped: a key press queued behind a quit
  // request reaches no window.
  if (context_.exit != Exit::No) return;
  if (std::holds_alternative<platform::event::QuitRequested>(event.what)) {
    context_.exit = Exit::Terminate;
  } else if (std::holds_alternative<platform::event::SettingsChanged>(event.what)) {
    for (const auto& host : hosts_) host->settings_changed();
  } else if (const auto* hot_key = std::get_if<platform::event::HotKey>(&event.what)) {
    for (const auto& host : hosts_) host->hot_key_pressed(hot_key->id);
  } else if (const auto* open = std::get_if<platform::event::OpenUrl>(&event.what)) {
    deliver_urls({open->url});
  } else if (std::holds_alternative<platform::event::Reopen>(event.what)) {
    reopen();
  } else {
    for (const auto& host : hosts_) {
      if (host->owns(event.window)) host->window_event(event);
    }
  }
}

void EventLoop::reopen() {
  std::vector<platform::reopen::Candidate> candidates;
  // Candidates are gathered in the order of the hosts, so an index into one list serves for the
  // other. The argument is true for the main window alone.
  for (const auto& host : hosts_) candidates.push_back(host->reopen_candidate(candidates.empty()));
  const auto in_sight = std::ranges::find_if(
      candidates, [](const auto& candidate) { return candidate.reopenable && candidate.visible; });
  const bool any_visible = in_sight != candidates.end();
  // Every window hears of it, whichever handles it.
  bool handled = false;
  // The call stands left of the `||`; the other way round, the first hook to answer true would
  // keep the later ones from being called.
  for (const auto& host : hosts_) handled = host->reopen_hook(any_visible) || handled;
  if (handled) return;
  // A window in sight only comes to the front, as the desktop's own launcher would have it.
  const auto chosen = any_visible
                          ? std::optional(static_cast<std::size_t>(in_sight - candidates.begin()))
                          : platform::reopen::target(candidates);
  if (chosen) hosts_[*chosen]->reopen();
}

/// Answers whether the main window's was among them.
bool EventLoop::remove_finished_hosts() {
  // Read before the erase, which would move another window to the front. An empty list counts as
  // closed, so the loop cannot run on without windows.
  const bool main_closed = hosts_.empty() || hosts_.front()->finished();
  std::erase_if(hosts_, [](const auto& host) { return host->finished(); });
  return main_closed;
}

}  // namespace weft::window
