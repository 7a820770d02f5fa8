// An application that prints a line for every event that reaches one of its handlers.

#include <algorithm>
#include <chrono>
#include <span>
#include <string_view>
#include <thread>

#include <fmt/format.h>

#include "weft/app/app.h"
#include "weft/launcher/launch.h"
#include "weft/tooling/interaction/gate.h"
#include "weft/tooling/interaction/watchdog.h"
#include "weft/tooling/script/headless_run.h"

namespace {

using namespace weft;
using el::El, el::Tx;

struct Probe {};

template <class... Values>
bool say(fmt::format_string<Values...> format, Values&&... values) {
  fmt::print("{}\n", fmt::format(format, std::forward<Values>(values)...));
  return true;
}

El box(std::string key) {
  return el::row().key(std::move(key)).size(60, 40).fill(color::kWhite);
}

El canvas() {
  return box("canvas")
      .on_wheel([](Probe&, const el::Wheel& wheel, Tx&) { return say("wheel {}", wheel.delta.y); })
      .on_magnify([](Probe&, const el::Gesture& g, Tx&) { return say("magnify {}", g.value); })
      .on_rotate([](Probe&, const el::Gesture& g, Tx&) { return say("rotate {}", g.value); })
      .on_smart_magnify([](Probe&, Vec2, Tx&) { return say("smart magnify"); })
      .on_drag([](Probe&, el::Drag& drag, Tx&) {
        if (drag.phase == el::Phase::Up) say("drag {} {}", drag.delta.x, drag.delta.y);
      });
}

El drop_target() {
  return box("drop")
      .on_drop_hover([](Probe&, bool over, Tx&) { say("files over {}", over); })
      .on_drop_files([](Probe&, const std::vector<std::string>& paths, Tx&) {
        say("drop {}", fmt::join(paths, " "));
      });
}

El keys() {
  return box("keys")
      .focusable()
      .on_press([](Probe&) {})
      .on_key_up([](Probe&, const Key&, Tx&) { return say("key up"); })
      .on_physical_key([](Probe&, const PhysicalInput& input, Tx&) {
        return input.pressed && input.code == PhysicalKey::F5 && say("physical F5");
      });
}

void ask_menu(Probe&, Tx& tx) {
  tx.popup_menu(popup_menu::PopupMenu::picker({{"a", "A"}, {"b", "B"}}, "a"), "menu",
                [](Probe&, const std::optional<std::string>& id, Tx&) {
                  say("picked {}", id.value_or("nothing"));
                });
}

void ask_file(Probe&, Tx& tx) {
  tx.file_dialog(file_dialog::FileDialogKind::Save, {},
                 [](Probe&, const file_dialog::FileDialogResult& path, Tx&) {
                   say("chose {}", path.value().value_or("nothing"));
                 });
}

/// Handlers that take long, for interaction telemetry to catch: one computes, one waits. A
/// machine with more work than processors may give the watchdog no time while they run, so with
/// telemetry on each goes on until the watchdog has kept samples of it.
[[gnu::noinline]] void spin_for_80_ms() {
  const auto& kept = tooling::interaction::watchdog::samples_kept();
  const std::uint64_t before = kept.load();
  const bool watched = tooling::interaction::gate::on();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(80);
  volatile std::uint64_t sum = 0;
  // Two samples at least, both of it running or waiting to: one alone can't tell the two apart.
  while (std::chrono::steady_clock::now() < until || (watched && kept.load() - before < 2)) {
    for (int i = 0; i < 100000; ++i) sum = sum + i;
  }
}

void nap_for_80_ms() {
  const auto& kept = tooling::interaction::watchdog::samples_kept();
  const std::uint64_t before = kept.load();
  const bool watched = tooling::interaction::gate::on();
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  // Asleep for three in four of the samples a frame may have, so that what the rest of the frame
  // does is never the most of them, however slow a build makes it.
  while (watched && kept.load() - before < tooling::interaction::watchdog::kMostPerFrame * 3 / 4)
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
}

/// What the headless run published of itself, as application code reads it.
bool describe_run() {
  namespace hr = tooling::headless_run;
  const hr::HeadlessRun* run = hr::current();
  if (run == nullptr) return say("no run");
  std::vector<std::string> kinds;
  for (const hr::TimedEvent& timed : run->events) {
    const auto* pointer = std::get_if<hr::public_event::Pointer>(&timed.event);
    kinds.push_back(pointer ? std::to_string(int(pointer->kind))
                            : fmt::format("#{}", timed.event.index()));
  }
  std::size_t changes = 0;
  std::string focused;
  {
    const std::lock_guard lock(run->frames->mutex);
    changes = run->frames->changes.size();
    for (const hr::WindowFrame& change : run->frames->changes)
      if (change.focused) focused = change.window;
  }
  return say("run {} fps {} {}x{} at {} from {} to {} frames {} backdrop {} changes {} focused {}",
             fmt::join(kinds, ","), run->fps, run->viewport.width, run->viewport.height, run->scale,
             run->start, run->end, run->frame_count, run->backdrop.has_value(), changes, focused);
}

El slow_boxes() {
  return el::row(box("spin").on_press([](Probe&) { spin_for_80_ms(); }),
                 box("run").on_press([](Probe&) { describe_run(); }),
                 box("nap").on_press([](Probe&) { nap_for_80_ms(); }));
}

El view(const Probe&) {
  El button =
      box("button")
          .on_press([](Probe&) { say("press"); })
          .on_secondary_press([](Probe&, const el::PointerEvent&, Tx&) { say("secondary"); });
  El first =
      el::row(std::move(button), canvas(), drop_target(), keys(),
              box("twice").on_double_press([](Probe&) { say("double"); }),
              box("menu").on_press(ask_menu), box("file").on_press(ask_file),
              box("grow").on_press([](Probe&, Tx& tx) { tx.resize_window({700, 300}, true); }),
              // Cached as a layer, which the renderer keeps from one frame to the next.
              box("blend").opacity(0.5f).cache_layer().on_press(
                  [](Probe&, Tx& tx) { tx.set_blend_srgb(true); }),
              el::column(box("tall").h(2000)).key("list").size(60, 100).scroll_y(),
              box("hover").on_hover_change([](Probe&, bool over, Tx&) { say("hover {}", over); }))
          .items_start();
  return el::column(std::move(first), slow_boxes())
      .items_start()
      .fill(color::kBlack)
      .on_paste([](Probe&, const clipboard::ClipboardContent& content, Tx&) {
        return say("paste {}", content.text.view());
      });
}

}  // namespace

int main(int argc, char** argv) {
  app::App<Probe> probe("Probe", view);
  probe.size = {640, 200};
  // With a second window, sized as a desktop counts it, in the pixels of its display.
  if (std::find(argv, argv + argc, std::string_view("--pixel-sized")) != argv + argc) {
    app::App<Probe> pixels("Pixels", view);
    pixels.key = "pixels";
    pixels.window_options.pixel_size = Size{300, 100};
    probe.windows.push_back(std::move(pixels));
  }
  probe.min_size = Size{100, 100};
  probe.on_key = [](Probe&, const KeyEvent& event, Tx&) {
    return say("key{}", event.modifiers.shift ? " with shift" : "");
  };
  probe.on_window_focus = [](Probe&, bool focused, Tx&) { say("focus {}", focused); };
  probe.menu_item({.id = "export", .title = "Export"}, [](Probe&, Tx&) { say("menu export"); });
  probe.global_shortcut("super+alt+k", [](Probe&, Tx&) { say("shortcut"); });
  probe.on_reopen = [](Probe&, bool any_visible, Tx&) { return say("reopen {}", any_visible); };
  // A small window at the top-left corner of every display, named after it.
  if (std::find(argv, argv + argc, std::string_view("--per-display")) != argv + argc) {
    probe.windows_for = [](std::span<const app::Display> displays) {
      std::vector<app::Description> windows;
      for (const app::Display& display : displays) {
        app::App<Probe> corner("Corner", view);
        corner.key = fmt::format("display-{}x{}{}", display.width, display.height,
                                 display.primary ? "-primary" : "");
        corner.size = {100, 50};
        corner.window_options.position = display.origin;
        windows.push_back(std::move(corner));
      }
      return windows;
    };
  }
  return launch(std::move(probe), argc, argv);
}
