#pragma once

#include <optional>

#include "weft_kit/builder.h"
#include "weft_kit/shell/split_settings.h"
#include "weft_kit/shell/toolbar.h"

namespace weft_kit::shell {

/// The window's shell: a sidebar, the main card with its toolbar, and an inspector.
class SplitView : public Builder<SplitView> {
 public:
  explicit SplitView(El main, SplitSettings settings = {})
      : main_(std::move(main)), settings_(std::move(settings)) {}

  SplitView&& sidebar(Pane pane) { return set(sidebar_, std::move(pane)); }
  SplitView&& inspector(Pane pane) { return set(inspector_, std::move(pane)); }
  SplitView&& toolbar(Toolbar toolbar) { return set(toolbar_, std::move(toolbar)); }

  El build(const Kit& kit);

 private:
  Spring shell_spring(const Kit& kit) const;
  El main_column(const Kit& kit, Spring spring);
  El sidebar_titlebar(Spring spring) const;
  El sidebar_toggle(const Kit& kit, Spring spring) const;
  std::optional<El> peek_zone() const;

  bool sidebar_shown() const { return sidebar_ && sidebar_->state.shown; }
  bool has_toggle() const { return sidebar_ && settings_.show_toggle; }
  /// Where the title bar's own content may begin.
  float title_start() const;

  El main_;
  SplitSettings settings_;
  std::optional<Pane> sidebar_;
  std::optional<Pane> inspector_;
  Toolbar toolbar_;
};

}  // namespace weft_kit::shell
