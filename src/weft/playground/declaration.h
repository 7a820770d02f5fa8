#pragma once

// What an application declares of its playground. The declaration is stored with its state type
// erased; `Playground<State>` (playground.h) is the typed way to write one.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/keys.h"
#include "weft/el/el.h"
#include "weft/el/tx.h"
#include "weft/events/shortcut.h"
#include "weft/events/states.h"
#include "weft/playground/folds.h"
#include "weft/playground/widths.h"
#include "weft/runtime/host/application.h"

namespace weft::playground {

/// How the stage frames a story.
enum class Frame : std::uint8_t {
  /// At the story's or the chosen size, drawn round.
  Sized = 0,
  /// In a scrolling column with a margin.
  Margin = 1,
  /// Over the whole stage.
  Fill = 2,
};

/// A state made for a story: its owner and the reference handlers use.
struct Made {
  std::shared_ptr<void> storage{};
  AnyState state{};

  template <class State>
  static Made of(State state) {
    auto owned = std::make_shared<State>(std::move(state));
    return {owned, AnyState::of(*owned)};
  }
};

class Play;
/// A timed action on a story's state.
using Action = std::move_only_function<void(AnyState, Play&)>;

struct Queued;

/// What a running action may do besides changing the state: queue more actions and press keys.
class Play {
 public:
  Play(el::Tx& tx, std::vector<Queued>& queue, std::vector<KeyEvent>& keys, double due)
      : tx(tx), queue_(queue), keys_(keys), due_(due) {}

  el::Tx& tx;
  /// When this action was due; what follows is timed from it.
  double due() const { return due_; }
  /// Runs `action` `seconds` after this one was due.
  void after(double seconds, Action action);
  /// Presses a key on the stage, as if the story had the keyboard.
  void press(KeyEvent key) { keys_.push_back(std::move(key)); }

 private:
  std::vector<Queued>& queue_;
  std::vector<KeyEvent>& keys_;
  double due_;
};

struct Queued {
  double due = 0;
  Action action{};
};

inline void Play::after(double seconds, Action action) {
  queue_.push_back({due_ + seconds, std::move(action)});
}

struct Trigger {
  std::string label{};
  /// Shared by every firing.
  std::shared_ptr<const std::function<void(AnyState, Play&)>> action{};
  char32_t key = 0;

  /// One firing of the trigger.
  Action queued() const {
    return [action = action](AnyState state, Play& play) { (*action)(state, play); };
  }
};

/// A scene's side content: a view of the staged state, which may also see the application's
/// state, or see whether it has the keyboard and take keys.
struct Side {
  enum class Form : std::uint8_t { Staged, WithApplication, TakesKeys };

  Form form = Form::Staged;
  std::function<std::optional<el::El>(AnyState staged, AnyState application, bool focused,
                                      runtime::Cx&)>
      view{};
  std::function<bool(AnyState staged, const KeyEvent&, el::Tx&)> on_key{};
};

/// A page with a state of its own.
class Story {
 public:
  virtual ~Story() = default;

  virtual Made make(AnyState application, std::size_t variant) = 0;
  virtual std::optional<el::El> view(AnyState state, runtime::Cx& cx) = 0;
  virtual std::optional<el::El> side(AnyState, bool /*focused*/, runtime::Cx&) { return {}; }
  virtual bool side_takes_keys() const { return false; }
  virtual bool side_key(AnyState, const KeyEvent&, el::Tx&) { return false; }
  virtual bool poll(AnyState, el::Tx&, std::vector<KeyEvent>& /*keys*/, double /*now*/) {
    return false;
  }
  virtual bool wants_poll(AnyState) const { return false; }
  virtual void trigger(AnyState, char32_t /*key*/, double /*now*/) {}
  virtual void leave(AnyState) {}
  /// (key, label) pairs.
  virtual std::vector<std::pair<char32_t, std::string>> triggers() const { return {}; }
  virtual std::vector<std::string> variants() const { return {}; }
  virtual std::optional<Size> preferred_size() const { return {}; }
  virtual Frame frame(float /*stage_width*/) const { return Frame::Sized; }
};

struct Page {
  std::string name{};
  /// Either a view of the application's state or a story of its own.
  runtime::View view{};
  std::unique_ptr<Story> story{};
};

struct Variant {
  std::string story{};
  std::string name{};
  el::Handler<void()> apply{};
};

struct Declaration {
  std::vector<Page> pages{};
  std::vector<std::pair<std::string, Trigger>> triggers{};
  std::vector<std::pair<std::string, Side>> sides{};
  std::vector<std::pair<std::string, Frame>> frames{};
  std::vector<std::pair<std::string, Size>> sizes{};
  std::vector<Variant> variants{};
  std::vector<std::string> group_order{};
  Folds folds{};
  std::function<bool(std::string_view scene)> scene_filter{};
  /// Makes a scene's state from the application's; without it the application's constructor runs.
  std::function<Made(AnyState application)> make_state{};
  /// Called with the story's state and the application's when a staged story is left.
  std::function<void(AnyState story, AnyState application)> sync{};
  std::function<bool(AnyState)> typing{};
  std::function<bool(AnyState)> is_dark{};
  widths::Widths widths{};
  std::optional<shortcuts::Shortcut> toggle{};
  bool show_bar = false;
  bool enabled = true;
};

}  // namespace weft::playground
