#pragma once

// The running playground of one window: its stories, what is on the stage, and the requests that
// change it, applied at the start of each commit.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "weft/app/description.h"
#include "weft/el/requests.h"
#include "weft/el/tok.h"
#include "weft/playground/catalogue.h"
#include "weft/playground/controls.h"
#include "weft/playground/declaration.h"
#include "weft/playground/navigation.h"

namespace weft::playground {

/// What the playground takes of the application besides its declaration.
struct Spec {
  std::string name{};
  /// Makes a fresh application state.
  std::function<runtime::Application(const app::Arguments&)> remake{};
  app::Arguments arguments{};
  std::vector<app::Scene> scenes{};
  runtime::View view{};
  runtime::PollHook poll{};
};

/// A staged scene: its own state and its queue of timed actions.
struct Staged {
  Made made{};
  std::vector<Queued> queue{};

  /// Runs the actions due by `now`, at most 64; answers whether any ran.
  bool run(el::Tx& tx, std::vector<KeyEvent>& keys, double now);
};

class Live {
 public:
  Live(Declaration declaration, Spec spec, bool live_window);

  // Model
  const Catalogue& catalogue() const { return catalogue_; }
  std::pair<std::string, std::string> group(std::size_t index) const {
    return catalogue_.group(index);
  }
  std::size_t story_count() const { return catalogue_.size(); }
  bool is_page(std::size_t index) const {
    return index >= catalogue_.scenes && index < catalogue_.size();
  }
  const Page* page(std::size_t index) const {
    return is_page(index) ? &pages_[index - catalogue_.scenes] : nullptr;
  }
  Story* story(std::size_t index) const;
  /// The page's own state, when it has one.
  std::optional<AnyState> page_state(std::size_t index) const;

  std::vector<std::string> filter_words() const;
  bool filtering() const { return !filter_words().empty(); }
  std::vector<Row> rows() const;
  std::vector<std::string> all_groups() const;
  std::optional<std::size_t> first_match() const;
  std::optional<std::size_t> first_shown() const;
  /// The names of a scene's declared variants.
  std::vector<std::string> variants_of(std::size_t index) const;
  /// A scene's declared variants or a story page's own.
  std::vector<std::string> variant_names(std::size_t index) const;
  /// (key, label), the replay first; empty for a page without a story.
  std::vector<std::pair<char32_t, std::string>> triggers() const;
  /// Whether a story offers triggers, for the mark on its row.
  bool offers_triggers(std::size_t index) const;
  Frame frame_of(float stage_width) const;

  // Requests and navigation
  void request(Request request) { requests_.push_back(std::move(request)); }
  /// Carries out the queued requests; answers whether there were any.
  bool apply(AnyState application, double now);
  std::expected<void, std::string> open_at(const std::optional<std::string>& name,
                                           const std::optional<std::string>& variant);
  Nav nav(const KeyEvent& event, Region region) const;
  void select(std::size_t index, AnyState application);
  void reveal(std::size_t index);
  void settle();
  bool side_key(const KeyEvent& event, el::Tx& tx);
  /// Whether a pending request changes what the stage shows, and whether all of those are of the
  /// two kinds that leave a focus in the side column alone.
  struct Pending {
    bool stage = false;
    bool spares_side = true;
  };
  Pending pending() const;

  // The stage
  void trigger(char32_t key);
  bool poll_stage(el::Tx& tx, double now);
  /// Whether the story on the stage runs on its own, with a poll or queued actions: it animates.
  bool wants_poll() const;
  States states(AnyState application);
  AnyState key_state(AnyState application) const;
  bool typing(AnyState application) const;
  bool see_focus(const std::optional<std::string>& key);
  /// Keys queued by triggers since the last call.
  std::vector<KeyEvent> take_keys();

  // Looks
  /// The window's appearance, as the parts of the open view draw it.
  struct Chrome {
    bool dark;
    const tok::Neutrals& tokens;
  };
  /// What the side column holds, for the hint under it: whether it has controls, and how many of
  /// them are variants.
  struct SideContents {
    bool controls;
    std::size_t variants;
  };
  el::El view(AnyState application, runtime::Cx& cx, Size window) const;
  el::El closed_view(AnyState application, runtime::Cx& cx, Size window,
                     const tok::Neutrals& chrome) const;
  el::El stage_area(AnyState application, runtime::Cx& cx, Size window, Chrome chrome) const;
  el::El side_column(AnyState application, runtime::Cx& cx, Size window, Chrome chrome) const;
  std::optional<el::El> side_slot(AnyState application, runtime::Cx& cx) const;
  /// The keys that work where the focus is.
  std::string side_hint(SideContents contents) const;
  el::El sidebar(const tok::Neutrals& tokens, bool dark, Color accent, float inset, float width,
                 float height) const;
  el::El sidebar_edge(float window, float height) const;
  el::El side_edge(float window, float height) const;
  std::optional<el::El> size_menu(const tok::Neutrals& tokens) const;
  /// The fitted (sidebar, side) widths.
  std::pair<float, float> fitted(float window) const {
    return widths::clamp_pair(controls.sidebar_w, controls.side_w, window);
  }

  Controls controls{};

  std::size_t current = 0;
  std::optional<std::string> header{};
  std::vector<std::size_t> order{};
  std::vector<std::string> folded{};
  std::vector<std::size_t> chosen{};
  std::optional<Staged> staged{};
  std::size_t size = 0;
  std::size_t keys_sent = 0;
  double now = 0;
  std::uint32_t generation = 0;
  /// Opens and closes the playground, headless and in real windows alike.
  std::optional<shortcuts::Shortcut> toggle{};
  bool live_window = false;
  bool show_bar = false;
  bool open = false;
  bool side_focused = false;
  bool reduce_motion = false;
  Region region = Region::List;
  /// 0 light, 1 dark, 2 as the chrome.
  std::uint8_t appearance = 2;
  /// While a key that the stage's story pressed is being routed.
  bool stage_keys = false;
  /// The motion rate the stage runs at while the playground is open.
  float time_scale = 1;

 private:
  /// `Open` and `OpenAt` alike: opens at the named story, or at the current one when there is
  /// no such story; an open playground only moves to a story that is found.
  void open_named(const std::optional<std::string>& name, AnyState application);
  void show(std::optional<std::size_t> found, bool named, AnyState application);
  void close(AnyState application);
  void replay(AnyState application);
  void run_sync(AnyState application);
  void save_folds() const;
  void load_once();
  Made make_scene_state(AnyState application);
  std::optional<std::size_t> resolve(const std::string& name) const;

  Catalogue catalogue_{};
  std::vector<Page> pages_{};
  std::vector<std::pair<std::size_t, Trigger>> triggers_{};
  std::vector<std::pair<std::size_t, Side>> sides_{};
  std::vector<std::pair<std::size_t, Frame>> frames_{};
  std::vector<std::tuple<std::size_t, std::string, el::Handler<void()>>> variants_{};
  std::vector<std::pair<std::string, Size>> sizes_{};
  std::vector<std::optional<Made>> page_states_{};
  std::vector<Request> requests_{};
  std::vector<KeyEvent> keys_{};
  std::optional<std::string> focus_key_{};
  Folds folds_{};
  Spec spec_{};
  std::function<Made(AnyState)> make_state_{};
  std::function<void(AnyState, AnyState)> sync_{};
  std::function<bool(AnyState)> typing_{};
  std::function<bool(AnyState)> is_dark_{};
  std::move_only_function<std::pair<float, float>()> widths_loader_{};

  friend class Views;
};

}  // namespace weft::playground
