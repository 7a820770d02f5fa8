#pragma once

// Declaring a playground over an application whose state is a `State`:
//
//     weft::playground::Playground<Notes> playground;
//     playground.page("Kit/Buttons", buttons_page)
//         .variant("empty", "Long title", [](Notes& notes) { notes.title = "…"; })
//         .trigger("empty", 't', "Add a note", [](Notes& notes, Play&) { notes.add(); });
//     std::move(playground).declare(app);
//
// It only turns typed functions into the erased `Declaration` that the description carries.

#include <memory>
#include <string>
#include <utility>

#include "weft/app/description.h"
#include "weft/playground/declaration.h"

namespace weft::playground {

/// An action over a `State`, for `Play::after`.
template <class State, class F>
Action act(F function) {
  return [function = std::move(function)](AnyState state, Play& play) mutable {
    if (State* typed = state.as<State>()) function(*typed, play);
  };
}

template <class State>
class Playground {
 public:
  Playground() : declaration_(std::make_shared<Declaration>()) {}

  /// A page drawn from the application's state: `El view(const State&, Cx&)`.
  Playground& page(std::string name, runtime::View view) {
    declaration_->pages.push_back({std::move(name), std::move(view), nullptr});
    return *this;
  }
  /// A page with a state of its own.
  Playground& story(std::string name, std::unique_ptr<Story> story) {
    declaration_->pages.push_back({std::move(name), {}, std::move(story)});
    return *this;
  }
  template <class F>
  Playground& trigger(std::string scene, char32_t key, std::string label, F action) {
    auto shared = std::make_shared<const std::function<void(AnyState, Play&)>>(
        [action = std::move(action)](AnyState state, Play& play) {
          if (State* typed = state.as<State>()) action(*typed, play);
        });
    declaration_->triggers.push_back(
        {std::move(scene), {std::move(label), std::move(shared), key}});
    return *this;
  }
  template <class F>
  Playground& variant(std::string scene, std::string name, F change) {
    declaration_->variants.push_back(
        {std::move(scene), std::move(name),
         el::Handler<void()>([change](State& state) { change(state); })});
    return *this;
  }
  Playground& side(std::string scene, Side side) {
    declaration_->sides.push_back({std::move(scene), std::move(side)});
    return *this;
  }
  Playground& frame(std::string scene, Frame frame) {
    declaration_->frames.push_back({std::move(scene), frame});
    return *this;
  }
  Playground& size(std::string name, Size size) {
    declaration_->sizes.push_back({std::move(name), size});
    return *this;
  }
  Playground& group_order(std::vector<std::string> groups) {
    declaration_->group_order = std::move(groups);
    return *this;
  }
  Playground& show_bar(bool shown = true) {
    declaration_->show_bar = shown;
    return *this;
  }
  Playground& toggle(shortcuts::Shortcut chord) {
    declaration_->toggle = chord;
    return *this;
  }
  Playground& is_dark(std::function<bool(const State&)> dark) {
    declaration_->is_dark = [dark = std::move(dark)](AnyState state) {
      const State* typed = state.as<State>();
      return typed && dark(*typed);
    };
    return *this;
  }
  Playground& typing(std::function<bool(const State&)> typing) {
    declaration_->typing = [typing = std::move(typing)](AnyState state) {
      const State* typed = state.as<State>();
      return typed && typing(*typed);
    };
    return *this;
  }
  Playground& sync(std::function<void(State& story, State& application)> sync) {
    declaration_->sync = [sync = std::move(sync)](AnyState story, AnyState application) {
      State *from = story.as<State>(), *to = application.as<State>();
      if (from && to) sync(*from, *to);
    };
    return *this;
  }

  Declaration& declaration() { return *declaration_; }

  /// Hands the declaration to the window it browses.
  void declare(app::Description& description) && {
    description.playground = std::move(declaration_);
  }

 private:
  std::shared_ptr<Declaration> declaration_;
};

}  // namespace weft::playground
