#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "weft/edit/text_edit.h"
#include "weft_kit/builder.h"

namespace weft_kit::shell {

enum class StatusMark : std::uint8_t { Busy, Warning, Unread };
using RowStatus = std::variant<StatusMark, El>;

/// One row's share in a drag that reorders its list.
struct Reordering {
  /// Whether any row of the list is being dragged.
  bool dragging = false;
  std::size_t from = 0;
  std::size_t to = 0;
  float drag_offset = 0;
  /// How far the other rows move aside.
  float pitch = 0;
  el::DragHandler on_drag{};
  /// Of this row.
  std::size_t index = 0;

  bool is_dragged() const { return dragging && index == from; }
  float offset() const;
};

/// An input in place of a row's title.
struct Rename {
  weft::edit::TextEdit edit;
  el::EditAccessor on_edit{};
  el::TxHandler on_submit{};
  el::KeyHandler on_key{};
};

class SidebarRow : public Builder<SidebarRow> {
 public:
  explicit SidebarRow(std::string title) : title_(std::move(title)) {}

  /// Also called when the arrow keys reach the row.
  SidebarRow&& on_select(el::TxHandler handler) { return set(on_select_, std::move(handler)); }
  SidebarRow&& on_double_click(el::TxHandler handler) { return set(on_open_, std::move(handler)); }
  /// Adds a close button, shown while the row is hovered.
  SidebarRow&& on_close(el::TxHandler handler) { return set(on_close_, std::move(handler)); }
  SidebarRow&& selected(bool selected = true) { return set(selected_, selected); }
  /// The row takes no focus, and pressing it leaves the focus where it is.
  SidebarRow&& keep_focus(bool keep_focus = true) { return set(keep_focus_, keep_focus); }

  SidebarRow&& icon(const Icon& icon) { return set(icon_, &icon); }
  /// 16 points square, in place of the icon.
  SidebarRow&& avatar(El avatar) { return set(avatar_, std::move(avatar)); }
  SidebarRow&& subtitle(std::string text) { return set(subtitle_, std::move(text)); }

  // After the text, in this order.
  SidebarRow&& detail(std::string text) { return set(detail_, std::move(text)); }
  SidebarRow&& badge(std::string text) { return set(badge_, std::move(text)); }
  SidebarRow&& trailing(El element) { return set(trailing_, std::move(element)); }
  SidebarRow&& status(RowStatus status) { return set(status_, std::move(status)); }

  SidebarRow&& title_style(TextStyle style) { return set(title_style_, std::move(style)); }
  SidebarRow&& subtitle_style(TextStyle style) { return set(subtitle_style_, std::move(style)); }
  SidebarRow&& subtitle_color(Color color) { return set(subtitle_color_, color); }
  SidebarRow&& height(float height) { return set(height_, height); }
  SidebarRow&& indent(std::uint8_t level) { return set(indent_, level); }
  SidebarRow&& rename(Rename rename) { return set(rename_, std::move(rename)); }
  SidebarRow&& reorder(Reordering reorder) { return set(reorder_, std::move(reorder)); }

  El build(const Kit& kit);

 private:
  El frame(const Kit& kit) const;
  std::optional<El> leading_visual(const Kit& kit);
  El title(const Kit& kit) const;
  El two_lines(const Kit& kit);
  El status_box(const Kit& kit);

  std::string title_;
  std::optional<std::string> subtitle_;
  std::optional<std::string> detail_;
  std::optional<std::string> badge_;
  const Icon* icon_ = nullptr;
  std::optional<El> avatar_;
  std::optional<El> trailing_;
  std::optional<RowStatus> status_;
  std::optional<TextStyle> title_style_;
  std::optional<TextStyle> subtitle_style_;
  std::optional<Color> subtitle_color_;
  std::optional<float> height_;
  std::optional<Rename> rename_;
  std::optional<Reordering> reorder_;
  el::TxHandler on_select_;
  el::TxHandler on_open_;
  el::TxHandler on_close_;
  std::uint8_t indent_ = 0;
  bool selected_ = false;
  bool keep_focus_ = false;
};

}  // namespace weft_kit::shell
