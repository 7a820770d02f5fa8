#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/app/shared.h"
#include "weft/app/window_options.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/settings.h"
#include "weft/text/families.h"

namespace weft::playground {
struct Declaration;
}  // namespace weft::playground

namespace weft::frame::surface_stats {
class Shared;
}

namespace weft::app {

/// The words of the command line that the framework did not take, without the program's name.
using Arguments = std::vector<std::string>;

/// A named state to start in, for tests, screenshots and demonstrations.
struct Scene {
  std::string name;
  el::Handler<void()> apply;
};

/// What a window reports of each frame.
struct FrameReport {
  enum class Kind : std::uint8_t { Drawn, Unchanged, Skipped };

  Kind kind = Kind::Drawn;
  std::string_view window_key{};
  std::uint64_t sequence = 0;
  /// Seconds on the platform's clock, the monotonic one on a real desktop.
  double at = 0;
  /// When the display link said the frame would be seen, on the same clock; none for a frame
  /// drawn at once, for no refresh in particular.
  std::optional<double> target{};
  /// For a drawn frame: stepping the runtime, and then recording and submitting the GPU's work.
  double step_ms = 0;
  double submit_ms = 0;
  /// The main thread's CPU time over both: what is left of their sum waited for a core, a lock
  /// or the device.
  double thread_ms = 0;
  /// The surface's number for a drawn frame, by which it reports when the frame reached the
  /// screen; none where it does not tell, as Vulkan without a present-timing extension.
  std::optional<std::uint64_t> present_sequence{};
  /// How often the window's display refreshes, in hertz.
  double refresh_hz = 60;
};

/// When a drawn frame reached the screen, as the desktop tells it: `at` on the clock of
/// `FrameReport::at`, or none for a frame that was never shown.
struct PresentTime {
  std::uint64_t present_sequence = 0;
  std::optional<double> at{};
};
/// Seconds that a surface, as it goes, waits for the desktop to tell when its last frames were
/// seen.
inline constexpr double present_time_patience = 0.15;

/// Where a real window's clocks stand once a frame is over, in seconds.
struct FrameEnd {
  /// The window's clock.
  double time = 0;
  /// The clock that its motion runs on, which stands still while the window rests.
  double motion_time = 0;
};

/// One window of an application, with the type of its state erased. `App` fills it in; a real
/// window or a headless run consumes it.
struct Description {
  /// Names the window among those of the application.
  std::string key = "main";
  std::string title;
  /// Names the application to the desktop and in its ready receipt. Defaults to the program's name.
  std::string identifier;
  /// Takes the place of the process's command line, program name excluded.
  std::optional<Arguments> args;

  /// Makes the state; the view and the hooks are added to its result.
  std::move_only_function<runtime::Application(const Arguments&)> init;
  /// Makes a fresh state again whenever asked, as a story browser does at each selection; `init`
  /// is used up by the first start.
  std::function<runtime::Application(const Arguments&)> remake;
  runtime::View view;
  /// Runs once, before the first frame.
  std::function<void(runtime::Runtime&, const Waker&)> setup;
  runtime::PollHook poll;
  el::KeyHandler on_key;
  el::FlagHandler on_window_focus;
  runtime::ImeHook on_ime;
  el::TxHandler on_close;
  el::Handler<void(const std::string&, el::Tx&)> on_open_url;
  /// The user started the application again, or otherwise asked for it; the flag tells whether a
  /// window of it is in sight. Answers whether it took care of that; else a window comes forward.
  el::Handler<bool(bool, el::Tx&)> on_reopen;
  /// Names the running instance to which a later start with these arguments hands its URLs and a
  /// reopen, and then ends; none for a start that runs on its own. Real windows only.
  std::function<std::optional<std::string>(const Arguments&)> single_instance;
  std::vector<Scene> scenes;
  /// Browses the scenes and pages of its own (weft/playground/playground.h); taken by the window's
  /// start.
  std::shared_ptr<playground::Declaration> playground;

  // Only real windows call these.
  /// Each time the desktop's window has been made.
  std::function<void()> on_created;
  /// Once, when the first frame is on screen or cannot be.
  std::function<void()> on_ready;
  std::function<void(const FrameReport&)> on_frame_report;
  /// As the surface learns when the frames it numbered reached the screen, after their reports
  /// and their `on_frame`; never where it does not tell. Before the surface goes, the window waits
  /// up to `present_time_patience` for those of its last frames.
  std::function<void(const PresentTime&)> on_present_time;
  /// Where a real window publishes the statistics of its surface, if anyone reads them.
  std::shared_ptr<frame::surface_stats::Shared> surface_stats;
  /// After each frame, drawn or unchanged. Tooling that looks inside the runtime finds it in
  /// `setup`.
  std::function<void(const FrameEnd&)> on_frame;

  std::vector<text::FontFile> fonts;
  text::Families families;
  /// An encoded image that must live for the rest of the process.
  std::string_view icon;

  /// Of the content, in points.
  Size size{800, 600};
  std::optional<Size> min_size;
  WindowOptions window_options;
  Chrome chrome;

  bool open_at_start = true;
  bool hide_on_close = false;
  /// Hiding gives up the desktop's window and the GPU.
  bool release_on_hide = false;
  /// The application has no entry in the task bar.
  bool accessory = false;
  /// Keys that nothing else takes close (Ctrl+W), minimize (Ctrl+M) and quit (Ctrl+Q).
  bool standard_menu = true;
  /// The window's height follows its content.
  bool fit_content = false;
  bool srgb_blend = false;
  /// Light text on a dark ground is drawn a little heavier.
  std::optional<bool> glyph_option;
  /// Tab stops at every control, whatever the desktop's setting.
  bool tab_all = false;
  /// The modifier keys themselves reach `on_key`.
  bool route_modifiers = false;

  /// Further windows, each with a state of its own.
  std::vector<Description> windows;
  /// Of the application's main window: builds more windows once the displays are known, at the
  /// start, headless too; they follow `windows`. Used once.
  std::move_only_function<std::vector<Description>(std::span<const Display>)> windows_for;
  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

/// What a host decides when it starts a window's runtime.
struct Start {
  Arguments arguments{};
  std::optional<std::string> scene{};
  /// The description adds its blending space, transparency, Tab rule and content sizing.
  runtime::WindowSetup env{};
  /// The description adds its title and modifier routing, and the shared cell's waker for live
  /// values unless the host gives its own.
  runtime::Settings settings{};
};

/// Builds the state, applies the scene, makes the runtime and calls `setup` with the shared cell's
/// waker, which is the live values' too. Fails for an unknown scene. Once per description.
std::expected<std::unique_ptr<runtime::Runtime>, std::string> make_runtime(Description& description,
                                                                           const Start& start);

/// Hands the displays to the main window's builder of further windows, when it has one, and adds
/// what it builds.
void add_windows_for(Description& main, std::span<const Display> displays);

/// The window and all those that it names, depth first. Fails for an empty or repeated key.
std::expected<std::vector<Description>, std::string> flatten(Description main);

}  // namespace weft::app
