// Several windows of one application: a main window, a palette that floats above it, a badge that
// lets presses through to whatever lies behind, and an inspector that starts hidden until a
// button opens it and places it at the top right of the display. Try them on a virtual desktop:
//
//     window_set --list-windows
//     window_set --desktop backdrop.png --size 960x540 --snap desktop.png

#include <string>

#include <fmt/core.h>

#include "weft/app/app.h"
#include "weft/launcher/launch.h"
#include "weft/runtime/cx.h"

namespace {

using namespace weft;
using el::column, el::El, el::row, el::text;

struct Colors {
  explicit Colors(const runtime::Cx& cx)
      : ground(color::oklch(cx.dark ? 0.23f : 0.97f, 0.01f, 250)),
        ink(color::oklch(cx.dark ? 0.94f : 0.24f, 0.01f, 250)),
        accent(cx.accent()) {}

  Color ground, ink, accent;
};

El heading(std::string words, const Colors& colors) {
  return text(std::move(words)).font({.size = 16, .weight = 650}).color(colors.ink);
}

struct Main {
  int presses = 0;
};

/// Counts the presses that reach it, the badge's included.
El main_view(const Main& state, runtime::Cx& cx, const app::WindowHandle& inspector) {
  const Colors colors(cx);
  El open = text("Show the inspector")
                .key("show-inspector")
                .color(colors.ink)
                .px(12)
                .py(6)
                .radius(6)
                .fill(colors.accent.with_alpha(0.25f))
                .on_press([inspector](Main&) {
                  inspector.request(el::WindowRequest::Open);
                  inspector.place({.align = app::PlaceRequest::Align::End, .margin = {24, 24}});
                });
  El count = text(fmt::format("{} presses", state.presses))
                 .key("presses")
                 .color(colors.ink.with_alpha(0.7f));
  return column(heading("Window set", colors), std::move(count), row(std::move(open)))
      .key("main-ground")
      .w_full()
      .h_full()
      .gap(12)
      .padding(20)
      .fill(colors.ground)
      .on_press([](Main& main) { ++main.presses; });
}

struct Palette {
  int picked = 0;
};

El palette_view(const Palette& state, runtime::Cx& cx) {
  const Colors colors(cx);
  El swatches = column().gap(6);
  for (int hue = 0; hue < 4; ++hue) {
    El swatch = row()
                    .key(fmt::format("swatch-{}", hue))
                    .h(28)
                    .radius(6)
                    .fill(color::oklch(0.7f, 0.15f, 40.0f + 80.0f * hue))
                    .border(colors.ink.with_alpha(state.picked == hue ? 0.9f : 0), 2);
    swatch.on_press([hue](Palette& palette) { palette.picked = hue; });
    swatches.child(std::move(swatch));
  }
  return column(heading("Palette", colors), std::move(swatches))
      .key("palette-ground")
      .w_full()
      .h_full()
      .gap(10)
      .padding(14)
      .fill(colors.ground);
}

struct Badge {};

/// Transparent and borderless: only its pill shows.
El badge_view(const Badge&, runtime::Cx& cx) {
  const Colors colors(cx);
  return row(text("Recording").font({.size = 13, .weight = 600}).color(Color{1, 1, 1, 1}))
      .key("badge")
      .w_full()
      .h_full()
      .items_center()
      .justify_center()
      .radius(20)
      .fill(Color{0.8f, 0.05f, 0.05f, 0.85f});
}

struct Inspector {};

El inspector_view(const Inspector&, runtime::Cx& cx) {
  const Colors colors(cx);
  return column(heading("Inspector", colors),
                text("Placed at the top right of the display.").color(colors.ink))
      .key("inspector-ground")
      .w_full()
      .h_full()
      .gap(8)
      .padding(16)
      .fill(colors.ground);
}

}  // namespace

int main(int argc, char** argv) {
  app::App<Inspector> inspector("Inspector", inspector_view);
  inspector.key = "inspector";
  inspector.size = {260, 150};
  // Smaller than a window's usual minimum, which would otherwise raise it.
  inspector.min_size = inspector.size;
  inspector.open_at_start = false;
  inspector.hide_on_close = true;

  app::App<Main> application("Window set", [handle = app::WindowHandle(inspector.shared)](
                                               const Main& state, runtime::Cx& cx) {
    return main_view(state, cx, handle);
  });
  application.size = {480, 320};

  app::App<Palette> palette("Palette", palette_view);
  palette.key = "palette";
  palette.size = {180, 188};
  palette.min_size = palette.size;
  // In device pixels, as a desktop reports positions: over the main window's lower right corner.
  palette.window_options.position = app::PixelPoint{1280, 500};
  palette.window_options.always_on_top = true;

  app::App<Badge> badge("Badge", badge_view);
  badge.key = "badge";
  badge.size = {120, 40};
  badge.min_size = badge.size;
  badge.window_options.position = app::PixelPoint{1120, 240};
  badge.window_options.transparent = true;
  badge.window_options.borderless = true;
  badge.window_options.click_through = true;
  badge.window_options.always_on_top = true;

  application.windows.push_back(std::move(palette));
  application.windows.push_back(std::move(badge));
  application.windows.push_back(std::move(inspector));
  return launch(std::move(application), argc, argv);
}
