/*
 * Builds one sidebar row from the settings gathered by its builder. `build` starts from `frame`,
 * which sets size, focus and hover, then adds the text, the detail, badge and trailing element,
 * and last the box for status and close button. Handlers for pressing go on the finished row, and
 * a reordering shifts that row as a whole. Parts such as the avatar, badge and status are moved
 * out on the way, so a row is built once.
 */
#include "weft_kit/shell/sidebar_row.h"

#include <cmath>

#include "weft_kit/controls/button.h"
#include "weft_kit/controls/spinner.h"
#include "weft_motion/curve.h"
#include "weft_motion/spring.h"

namespace weft_kit::shell {
namespace {

El status_mark(const Kit& kit, RowStatus status) {
  // A caller's own element replaces the standard marks; past this line the variant must hold a
  // `StatusMark`.
  if (El* custom = std::get_if<El>(&status)) return std::move(*custom);
  const StatusMark mark = std::get<StatusMark>(status);
  if (mark == StatusMark::Busy) return Spinner(12).color(kit.palette.icon_muted).build(kit);
  const Color color =
      mark == StatusMark::Warning ? kit.palette.warning.text : kit.palette.bg_accent;
  // A radius of half the side makes the square a dot. Only `Warning` and `Unread` get here, as
  // `Busy` has returned a spinner.
  return el::row().size(7, 7).radius(3.5f).fill(color);
}

El badge_pill(const Kit& kit, std::string text) {
  El pill =
      el::row(el::text(std::move(text)).font(kit.caption_strong).color(kit.palette.text_muted));
  return pill.key("badge").h(16).px(5).items_center().radius(8).fill(kit.palette.layer_03);
}

El reordered(const Kit& kit, El row, const Reordering& reorder) {
  row.offset(0, reorder.offset()).on_drag(reorder.on_drag);
  if (!reorder.is_dragged()) return row;
  // The dragged row takes its offset without the motion the other rows keep, and its fill replaces
  // the one that `frame` gives a selected row.
  row.raise().offset_motion({}).fill(palette::over(kit.palette.pressed, kit.palette.bg_deep));
  return shadows(kit, std::move(row), kit.elevation.raised);
}

}  // namespace

// Rows between the old and the new place step aside by one pitch. Dragging from 1 to 3 with a
// pitch of 28 moves rows 2 and 3 by -28; from 3 to 1, rows 1 and 2 move by 28. The dragged row
// itself takes `drag_offset`, and rows outside the span stay at 0. At most one of the conditions
// holds for an index. Without a drag, or with a distance that is not finite, the result is 0.
float Reordering::offset() const {
  float distance = 0;
  if (index == from) distance = drag_offset;
  if (from < index && index <= to) distance = -pitch;
  if (to <= index && index < from) distance = pitch;
  return dragging && std::isfinite(distance) ? distance : 0;
}

El SidebarRow::build(const Kit& kit) {
  El row = frame(kit);
  if (subtitle_) {
    row.child(two_lines(kit));
  } else {
    row.child(leading_visual(kit)).child(title(kit));
  }
  if (detail_) {
    // A count that follows the data at once, and the title that gives it its room.
    El detail = el::text(*detail_).key("detail").font(kit.caption).color(kit.palette.text_faint);
    row.child(detail.declare_motion(weft::el::declared::appear | weft::el::declared::jump));
  }
  if (badge_) row.child(badge_pill(kit, std::move(*badge_)));
  row.child(std::move(trailing_));
  // One box serves both, so a row with either keeps the same 20 points at its end.
  if (status_ || on_close_) row.child(status_box(kit));

  if (on_select_) row.on_press(std::move(on_select_));
  if (on_open_) row.on_double_press(std::move(on_open_));
  return reorder_ ? reordered(kit, std::move(row), *reorder_) : std::move(row);
}

El SidebarRow::frame(const Kit& kit) const {
  El row = kit.interactive(el::row()).role("listitem").list_row();
  // A title "Inbox" with the subtitle "3 new" is announced as "Inbox, 3 new"; an empty subtitle
  // adds no comma.
  row.label(subtitle_.value_or("").empty() ? title_ : title_ + ", " + *subtitle_);
  row.w_full().h(height_.value_or(subtitle_ ? 40 : 28)).gap(6).items_center();
  // Each level adds 16 points: level 2 starts at 40.
  row.pl(8 + 16 * static_cast<float>(indent_)).pr(8).radius(kit.radii.md);
  // A hover lights the row at once, but a close mark that it shows in place of the status fades,
  // as a mark that comes and goes should.
  const weft_motion::Anim hover =
      on_close_ ? weft_motion::Anim(weft_motion::Spring::eased(0.2f)) : weft_motion::Anim();
  row.motion(kit.control_spring).hover_motion(hover, hover);
  // During a rename the row gives up focus, because the input in `title` claims it instead.
  row.focusable(!rename_ && !keep_focus_).focus_selected(selected_ && !rename_);
  row.focus_ring(kit.palette.border_focus, 1, -1).preserve_focus_on_press(keep_focus_);
  if (selected_) row.fill(kit.palette.pressed);
  return row;
}

// The avatar wins over the icon and is moved out, so this may run once per build: either through
// `two_lines` or directly.
std::optional<El> SidebarRow::leading_visual(const Kit& kit) {
  if (avatar_) return el::row(std::move(avatar_)).key("avatar").size(16, 16).center();
  if (!icon_) return std::nullopt;
  const Color color = selected_ ? kit.palette.icon_base : kit.palette.icon_muted;
  return el::icon(*icon_, 16).key("icon").color(color);
}

El SidebarRow::title(const Kit& kit) const {
  TextStyle style = title_style_.value_or(subtitle_ ? kit.control : kit.body);
  // Only the default style is made heavier above a subtitle; a caller's style is used as given.
  if (subtitle_ && !title_style_) style.weight = 500;
  if (!rename_) {
    // A name cut short can still be read whole, under the pointer.
    El label = el::text(title_).key("label").font(std::move(style)).grow().truncate();
    label.help(title_).help_if_elided();
    if (detail_) label.declare_motion(weft::el::declared::jump);
    return label.color(selected_ ? kit.palette.text_base : kit.palette.text_muted);
  }
  El input = el::text_input(rename_->edit, std::move(style)).single_line().key("rename");
  // The key is the one `Sidebar::list` gives its column, so that focus goes back to the list when
  // the input is done.
  input.focus_selected(true).focus_return("sidebar-list").grow().shrink();
  input.color(kit.palette.text_base).selection_color(kit.selection());
  return input.on_edit(rename_->on_edit)
      .on_submit(rename_->on_submit)
      .on_input_key(rename_->on_key);
}

El SidebarRow::two_lines(const Kit& kit) {
  // The icon's 16 points and the gap of 6, so that the subtitle starts under the title.
  const float under_title = avatar_ || icon_ ? 22 : 0;
  El subtitle = el::text(*subtitle_).key("subtitle").font(subtitle_style_.value_or(kit.caption));
  subtitle.color(subtitle_color_.value_or(kit.palette.text_faint)).truncate().w_full();
  subtitle.help(*subtitle_).help_if_elided();
  return el::column(
             el::row(leading_visual(kit), title(kit)).key("line1").w_full().gap(6).items_center(),
             el::row(std::move(subtitle)).key("line2").w_full().pl(under_title))
      .key("lines")
      .grow()
      .shrink();
}

El SidebarRow::status_box(const Kit& kit) {
  El box = el::row().key("status").size(20, 20).center();
  if (status_) {
    El mark = el::row(status_mark(kit, std::move(*status_)));
    // The mark gives way under the pointer only if there is a close button to take its place.
    if (on_close_) mark.group_opacity(1, 0);
    box.child(mark.key("status-mark").size(20, 20).center());
  }
  if (on_close_) {
    El close = IconButton(*kit.icons.close).label("Close").on_press(on_close_).build(kit);
    // Not a focus stop of its own: focus moves from row to row.
    close.key("close").focusable(false).no_focus_ring();
    // On the button itself, the group opacity would follow its own hover and not the row's.
    box.child(el::row(std::move(close)).absolute(0, 0).group_opacity(0, 1));
  }
  return box;
}

}  // namespace weft_kit::shell
