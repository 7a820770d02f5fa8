/*
 * Assembles the sidebar's element tree from what the builder calls have gathered. `Sidebar::build`
 * stacks an optional header, the scrolling list and an optional footer; the list comes either from
 * deferred items or from a row source. Items are functions run with the kit during `list`, which
 * is how sections wait for their styling. Building moves the gathered elements and handlers out,
 * so a builder is built once.
 */
#include "weft_kit/shell/sidebar.h"

namespace weft_kit::shell {

template <class Self>
El HeaderBase<Self>::header_row(const Kit& kit) {
  const Palette& colors = kit.palette;
  // An unset `collapsed` counts as open: with only a toggle handler, the triangle points down and
  // the row reports itself expanded.
  const bool collapsed = header_.collapsed.value_or(false);
  El title = el::row().key("section-title").items_center().gap(4).shrink();
  title.child(el::text(header_.title).font(kit.small_strong).color(colors.text_muted).truncate());
  if (header_.count) {
    El count = el::text(std::to_string(*header_.count)).key("count");
    title.child(count.font(kit.small_strong).color(colors.text_faint));
  }
  if (header_.collapsed || header_.toggle) {
    const Icon& triangle = collapsed ? *kit.icons.triangle_right : *kit.icons.triangle_down;
    title.child(el::icon(triangle, 12).key("disclosure").color(colors.icon_faint));
  }

  El row = el::row(std::move(title), el::spacer().key("spacer"), std::move(header_.action));
  row.key("section-header").w_full().h(28).pt(4).px(8).items_center().radius(kit.radii.md);
  row.label(header_.title);
  // Without a handler the row is a plain heading, even if `collapsed` gave it a triangle.
  if (!header_.toggle) return row.role("heading");
  // A header that folds its rows away is a Tab stop among them, and says whether they show. It is
  // a group of its own, so that the arrows that walk the rows, and press the one they reach, pass
  // it by.
  row.on_press(std::move(header_.toggle)).hover_motion({}, {}).expanded(!collapsed).focusable();
  row.focus_ring(kit.palette.border_focus, 1, -1);
  return el::column(kit.interactive(std::move(row))).w_full().focus_group();
}

El SidebarHeader::build(const Kit& kit) {
  return header_row(kit);
}

SidebarSection&& SidebarSection::rows(std::vector<El> rows) {
  rows_.insert(rows_.end(), std::move_iterator(rows.begin()), std::move_iterator(rows.end()));
  return std::move(*this);
}

El SidebarSection::build(const Kit& kit) {
  El section = el::column(header_row(kit)).key(key_).w_full().gap(2).motion(kit.expand_spring);
  // An unset optional also differs from `true`, so a section that never mentions folding shows its
  // rows.
  if (header_.collapsed != true) section.children(std::move(rows_));
  return section;
}

Sidebar&& Sidebar::item(Item item) {
  // The last kind of content asked for wins: an item drops an earlier row source, and a source set
  // after items is preferred by `list`.
  rows_.reset();
  return add(items_, std::move(item));
}

Sidebar&& Sidebar::child(El element) {
  // Gives its element away, so it can run only once; `mutable` lets it move from the capture.
  return item([element = std::move(element)](const Kit&) mutable { return std::move(element); });
}

Sidebar&& Sidebar::section(SidebarSection section) {
  return item(
      [section = std::move(section)](const Kit& kit) mutable { return section.build(kit); });
}

El Sidebar::build(const Kit& kit) {
  const auto group = [&](const char* key, std::vector<El>& elements) -> El {
    El column = el::column().key(key).px(spacing_.pad_x).gap(spacing_.group_gap);
    return column.children(std::move(elements));
  };
  El sidebar = el::column().key("sidebar").w_full().h_full().min_h(0);
  // Skipped when empty, so that its padding takes no room.
  if (!header_.empty()) {
    sidebar.child(
        group("sidebar-header", header_).pt(spacing_.header_top).pb(spacing_.header_bottom));
  }
  sidebar.child(
      el::column(list(kit)).key("sidebar-scroll").grow().min_h(0).scroll_y().scroll_fade(16));
  if (!footer_.empty()) sidebar.child(group("sidebar-footer", footer_).py(8));
  return sidebar;
}

El Sidebar::list(const Kit& kit) {
  El list = el::column().key("sidebar-list").role("list").label(std::move(label_));
  list.focus_group().focus_follows().w_full().px(spacing_.pad_x).pb(8).gap(spacing_.item_gap);
  if (starts_) list.focus_start();
  // Returns before the items are looked at; `row_height` is only an estimate for rows not yet
  // built.
  if (rows_) return list.growth().virtualize(spacing_.row_height).virtual_rows(std::move(*rows_));
  return list.children(items_, [&](Item& item) { return item(kit); });
}

}  // namespace weft_kit::shell
