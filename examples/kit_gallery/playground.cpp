// The gallery's playground: every page and scene on one stage, at a size, light or dark.

#include "weft/playground/playground.h"

#include "gallery.h"
#include "weft/app/app.h"
#include "weft/runtime/cx.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/root.h"
#include "weft_kit/theme/ferrowmark.h"

namespace gallery {
namespace {

using weft::playground::Play;

// Toasts are known by number: the new one is one above the last in the list, or 0 for an empty
// list. Numbers are appended in rising order, so two open toasts can't share one.
void add_toast(Gallery& app) {
  app.toasts.push_back(app.toasts.empty() ? 0 : app.toasts.back() + 1);
}

/// One page of the gallery alone, without its sidebar.
weft::runtime::View page_view(El (*build)(const Gallery&, const Kit&, Overlays&)) {
  // The view outlives this call, so the function pointer is captured by value.
  return [build](const Gallery& app, weft::runtime::Cx& cx) {
    // The kit is picked on each run of the view from cx.dark, not when the page is declared.
    const Kit& kit = ferrowmark::kit(cx.dark);
    Overlays overlays;
    // The builder fills `overlays` as it runs, so it gets a statement of its own. As an argument
    // of root() it could run after the overlays were moved out, since C++ leaves the order of
    // arguments open.
    El content = build(app, kit, overlays);
    return root(
        el::column(std::move(content).w_full().h_full()).w_full().h_full().fill(kit.palette.page),
        std::move(overlays));
  };
}

/// A small story with a state of its own: a counter and the buttons that change it.
struct Sampler {
  // Less has no lower bound, so this can go below zero.
  int count = 0;
  // Set once by make(); here it changes the caption and nothing else.
  bool wide = false;
};

// The story object holds no data. Its methods are handed the state as an AnyState and must ask for
// a Sampler, which gives null when something else is inside.
class SamplerStory final : public weft::playground::Story {
 public:
  // `variant` is a position in variants(): 0 is "Narrow", 1 is "Wide". Reordering that list
  // changes what this makes.
  weft::playground::Made make(weft::AnyState, std::size_t variant) override {
    return weft::playground::Made::of(Sampler{.wide = variant == 1});
  }

  std::optional<El> view(weft::AnyState state, weft::runtime::Cx& cx) override {
    const Sampler* sampler = state.as<Sampler>();
    if (!sampler) return std::nullopt;
    const Kit& kit = ferrowmark::kit(cx.dark);
    El count = el::text(std::to_string(sampler->count))
                   .key("sampler-count")
                   .font({.size = 40, .weight = 600})
                   .color(kit.palette.text_base);
    // The handlers take the Sampler as an argument when pressed. They don't capture `sampler`,
    // which belongs to this run of the view.
    El buttons = el::row(Button("Less")
                             .variant(ButtonVariant::Ghost)
                             .on_press([](Sampler& later) { --later.count; })
                             .build(kit)
                             .key("sampler-less"),
                         Button("More")
                             .variant(ButtonVariant::Submit)
                             .on_press([](Sampler& later) { ++later.count; })
                             .build(kit)
                             .key("sampler-more"))
                     .gap(8);
    return el::column(el::text(sampler->wide ? "A wide counter" : "A counter")
                          .font(kit.small)
                          .color(kit.palette.text_muted),
                      std::move(count), std::move(buttons))
        .w_full()
        .h_full()
        .gap(12)
        .items_center()
        .justify_center()
        .fill(kit.palette.page);
  }

  // Handles the one key that triggers() lists, so the two must change together. A count of 3
  // becomes 13; another key or another type of state changes nothing.
  void trigger(weft::AnyState state, char32_t key, double) override {
    if (Sampler* sampler = state.as<Sampler>(); sampler && key == U'p') sampler->count += 10;
  }
  std::vector<std::pair<char32_t, std::string>> triggers() const override {
    return {{U'p', "Add ten"}};
  }
  std::vector<std::string> variants() const override { return {"Narrow", "Wide"}; }
  std::optional<weft::Size> preferred_size() const override { return weft::Size{390, 300}; }
};

}  // namespace

void declare_playground(weft::app::App<Gallery>& app) {
  weft::playground::Playground<Gallery> playground;
  // Pairs a playground name with its page builder. The builders must share this signature to fit
  // both the table and page_view().
  constexpr struct {
    const char* name;
    El (*build)(const Gallery&, const Kit&, Overlays&);
  } kStories[] = {{"Kit/Controls/Buttons", buttons_page}, {"Kit/Controls/Toggles", toggles_page},
                  {"Kit/Controls/Fields", fields_page},   {"Kit/Surfaces/Overlays", overlays_page},
                  {"Kit/Surfaces/Rows", rows_page},       {"Kit/Surfaces/Tables", tables_page},
                  {"Kit/Surfaces/Code", code_page}};
  for (const auto& [name, build] : kStories) playground.page(name, page_view(build));
  // The strings put into `dialog` must equal the keys that overlays_page() gives its dialogs; with
  // another string none would open.
  playground.story("Kit/Sampler", std::make_unique<SamplerStory>())
      .variant("dialog", "Plain", [](Gallery& state) { state.dialog = "plain"; })
      .variant("dialog", "Compact", [](Gallery& state) { state.dialog = "compact"; })
      .variant("dialog", "Long", [](Gallery& state) { state.dialog = "long"; })
      .trigger("toasts", U't', "Add three toasts",
               [](Gallery& state, Play& play) {
                 // Each step schedules the next, so the delays add up: toasts come at 0, 0.5 and
                 // 1.0. Every step is given the state afresh instead of keeping a reference to it.
                 add_toast(state);
                 play.after(0.5, weft::playground::act<Gallery>([](Gallery& later, Play& next) {
                              add_toast(later);
                              next.after(0.5, weft::playground::act<Gallery>(
                                                  [](Gallery& last, Play&) { add_toast(last); }));
                            }));
               })
      .size("Compact", {640, 480})
      .group_order({"Kit"})
      .show_bar();
  // declare() is called on an rvalue, so it comes last: the playground is used up here.
  std::move(playground).declare(app);
}

}  // namespace gallery
