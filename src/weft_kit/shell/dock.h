#pragma once

// One side pane of the split view: its curtain, its content's fade, its grip and its handlers.

#include <optional>

#include "weft_kit/builder.h"
#include "weft_kit/shell/pane.h"
#include "weft_kit/shell/split_settings.h"

namespace weft_kit::shell {

enum class DockSide : bool { Leading, Trailing };

/// Lives for one build of the split view.
class Dock {
 public:
  Dock(const Kit& kit, const SplitSettings& settings, Spring spring, Pane& pane, DockSide side);

  /// Takes the pane's content.
  El build(std::optional<El> titlebar);

 private:
  El content(std::optional<El> titlebar);
  El peek_surface() const;
  El grip() const;
  bool slides() const { return peek_ == PeekState::Open || peek_ == PeekState::Leaving; }
  bool content_visible() const;
  weft_motion::Anim content_fade() const;
  weft_motion::Anim fade_in() const;
  weft_motion::Anim fade_out() const;

  const Kit& kit_;
  const SplitSettings& settings_;
  Spring spring_;
  Pane& pane_;
  bool leading_;
  bool shown_;
  /// `Idle` wherever no peek is configured.
  PeekState peek_;
  Spring peek_spring_;
};

/// Ends a resize whose release never came, and a peek when the window loses the focus. The shell
/// listens for this only while there is something to end.
void watch_for_interruptions(El& shell, const std::optional<Pane>& sidebar,
                             const std::optional<Pane>& inspector);

}  // namespace weft_kit::shell
