/*
 * Builds the window's element tree from the state of `Live`. `Live::view` picks between the
 * application alone, perhaps above a bar, and the open playground: sidebar, stage and side column,
 * with two draggable edges laid over the dividers. Its methods are const: a press on a button or
 * row queues requests in `tx.requests.playground`, while filter typing and edge drags write to
 * `Controls`. The stage and the side column run story code in a lent copy of the window's context,
 * so they are built in a fixed order. The helpers at the end find the stage again in a list of
 * elements.
 */
#include "weft/playground/views.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "weft/el/tx.h"
#include "weft/events/cursor.h"
#include "weft/playground/live.h"
#include "weft/playground/testing.h"
#include "weft/runtime/cx.h"

namespace weft::playground {

using el::El;

namespace view {

Color faint(const tok::Neutrals& tokens) {
  const Color from = tokens.text_muted, to = tokens.bg;
  const auto mix = [](float a, float b) { return a + (b - a) * 0.45f; };
  return {mix(from.r, to.r), mix(from.g, to.g), mix(from.b, to.b), mix(from.a, to.a)};
}

// The press handler owns its request and queues a copy each time, so the button can be pressed
// again before the tree is rebuilt. `label` serves both as the button's label and as its help
// text.
El icon_button(const tok::Neutrals& tokens, std::string key, const Icon& icon, std::string label,
               bool active, bool dark, Request request) {
  El button = el::row(el::icon(icon, 16).color(active ? tokens.text : tokens.text_muted))
                  .key(std::move(key))
                  .size(24, 24)
                  .items_center()
                  .justify_center()
                  .hover(tokens.hover)
                  .press(tokens.press)
                  .radius(6)
                  .role("button")
                  .label(label)
                  .help(label)
                  .on_press([request = std::move(request)](Controls&, el::Tx& tx) {
                    tx.requests.playground.push_back(request);
                  });
  if (active) button.fill(dark ? tokens.fill_strong : tokens.fill);
  return button;
}

// Space would draw as an empty cap, so it is spelled out. Letters a to z are shown in capitals,
// 't' as "T", though the key itself stays lower case; other characters are drawn as they are.
std::string cap(char32_t character) {
  if (character == U' ') return "Space";
  if (character >= U'a' && character <= U'z')
    return std::string(1, static_cast<char>(character - U'a' + U'A'));
  return base::utf8::encode(character);
}

El keycap(const tok::Neutrals& tokens, std::string label) {
  return el::row(el::text(std::move(label)).font({.size = 12, .weight = 500}).color(tokens.text))
      .key("cap")
      .h(20)
      .min_w(22)
      .pl(6)
      .pr(6)
      .items_center()
      .justify_center()
      .fill(tokens.fill)
      .radius(4);
}

std::string keycaps(const shortcuts::Shortcut& shortcut) {
  return shortcut.label();
}

}  // namespace view

namespace {

constexpr TextStyle kSmall{.size = 12, .weight = 500};
constexpr TextStyle kRow{.size = 13, .weight = 400};
constexpr TextStyle kGroup{.size = 11.5f, .weight = 600};
constexpr TextStyle kStoryName{.size = 13, .weight = 600};
// A no-break space before the dot and an ordinary one after it: together with `hint_part`, this
// lets a wrapped hint break after a dot but not inside a part.
constexpr const char* kSeparator = "\u00a0\u00b7 ";

// Empty parts vanish along with their separator, so callers may pass "" for a part that does not
// apply: "a", "" and "b" come out with one separator between a and b.
std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& part : parts) {
    if (part.empty()) continue;
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would match everywhere and the loop would not end.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

/// A part of the hint, its blanks unbreakable.
std::string hint_part(std::string_view text) {
  return replaced(std::string(text), " ", "\u00a0");
}

El queue_on_press(El element, std::vector<Request> requests) {
  return std::move(element).on_press([requests = std::move(requests)](Controls&, el::Tx& tx) {
    for (const Request& request : requests) tx.requests.playground.push_back(request);
  });
}

/// The look of a row of the story tree, filled while it holds the keyboard's cursor.
El& tree_row(El& row, const tok::Neutrals& tokens, std::size_t depth, float height,
             std::optional<Color> selection) {
  // Indents by 12 a level after a margin of 8, so depth 2 starts at 32.
  row.w_full()
      .h(height)
      .pl(static_cast<float>(depth) * 12 + 8)
      .pr(8)
      .items_center()
      .radius(8)
      .press(tokens.press)
      .role("button");
  if (selection) {
    // Hover repeats the selection colour, or pointing at the selected row would swap its fill for
    // the hover colour.
    row.fill(*selection).hover(*selection);
  } else {
    row.hover(tokens.hover);
  }
  return row;
}

/// The look of the sidebar's two buttons with text.
El text_button(const tok::Neutrals& tokens, El row, float left, float right, std::string label) {
  return std::move(row)
      .h(24)
      .pl(left)
      .pr(right)
      .gap(2)
      .items_center()
      .hover(tokens.hover)
      .press(tokens.press)
      .radius(6)
      .role("button")
      .label(std::move(label));
}

/// A row of the side column's panels: a keycap and a name.
El side_row(const tok::Neutrals& tokens, Color highlight, std::string cap, const std::string& name,
            Color ink) {
  return el::row(view::keycap(tokens, std::move(cap)),
                 el::text(name).font(kRow).color(ink).truncate().min_w(0).shrink())
      .w_full()
      .h(28)
      .px(4)
      .gap(8)
      .items_center()
      .radius(8)
      .press(tokens.press)
      .focusable()
      .focus_highlight(highlight)
      .role("button")
      .label(name);
}

std::string shortest(float value) {
  return fmt::format("{}", value);
}

}  // namespace

std::optional<El> Live::size_menu(const tok::Neutrals& tokens) const {
  if (sizes_.empty()) return std::nullopt;
  // `size` counts from 1, with 0 for the window: 2 stands for `sizes_[1]`. A value past the list
  // is also titled as the window.
  const std::string title = size >= 1 && size <= sizes_.size() ? sizes_[size - 1].first : "Window";
  // The ids use the numbering of `size`, so a chosen id can go into the request unchanged once
  // parsed.
  std::vector<std::pair<std::string, std::string>> items = {{"0", "Window"}};
  for (std::size_t at = 0; at < sizes_.size(); ++at) {
    const auto& [name, box] = sizes_[at];
    items.emplace_back(fmt::format("{}", at + 1),
                       fmt::format("{}  {}×{}", name, shortest(box.width), shortest(box.height)));
  }
  return text_button(tokens,
                     el::row(el::text(title).font(kSmall).color(tokens.text),
                             el::icon(view::CHEVRON_DOWN, 16).color(tokens.text_muted)),
                     8, 4, "Stage size")
      .key("playground-size")
      .on_press([items, current = size](Controls&, el::Tx& tx) {
        // The pick arrives in a later transaction, through `later`; the `tx` of the press must not
        // be kept for it. No id means there is nothing to change.
        tx.popup_menu(
            popup_menu::PopupMenu::picker(items, fmt::format("{}", current)),
            std::string("playground-size"),
            [](Controls&, const std::optional<std::string>& id, el::Tx& later) {
              if (!id) return;
              if (const auto index = parse_index(*id)) {
                later.requests.playground.push_back({.kind = Request::Kind::Size, .index = *index});
              }
            });
      });
}

El Live::sidebar(const tok::Neutrals& tokens, bool dark, Color accent, float inset, float width,
                 float height) const {
  const Color faint = view::faint(tokens);
  El column = el::column().key("playground-sidebar").w(width).h(height);
  if (inset > 0) column.child(el::row().w(width).h(28).titlebar());

  column.child(
      el::row(queue_on_press(
                  text_button(tokens,
                              el::row(el::icon(view::CHEVRON_LEFT, 16).color(tokens.text_muted),
                                      el::text("Back").font(kSmall).color(tokens.text)),
                              4, 8, "Back to the app")
                      .key("playground-back"),
                  {{.kind = Request::Kind::Close}}))
          .w(width)
          .h(38)
          .pl(8)
          .items_center());

  El input = el::text_input(controls.filter, kSmall)
                 .key("playground-filter")
                 .single_line()
                 .color(tokens.text)
                 .caret_color(tokens.text)
                 .selection_color(tokens.text.with_alpha(0.2f))
                 .placeholder("Filter", faint)
                 .grow()
                 .min_w(0)
                 .label("Filter stories")
                 .on_edit([](Controls& controls) { return &controls.filter; });
  column.child(el::row(el::row(std::move(input))
                           .w_full()
                           .h(24)
                           .px(8)
                           .items_center()
                           .fill(tokens.surface)
                           .radius(8)
                           .outline(tokens.border, 1, 0))
                   .w(width)
                   .h(32)
                   .px(8)
                   .pb(8));

  // The accent marks the row only while the list has the keyboard; otherwise the row keeps a
  // neutral fill, which still shows where the cursor is.
  const Color selection =
      region == Region::List ? accent.with_alpha(0.2f) : (dark ? tokens.fill_strong : tokens.fill);
  const std::vector<std::string> words = filter_words();
  const TreeView tree{catalogue_, order, folded, words};
  El list_rows = el::column().key("playground-rows").w_full();
  const std::vector<Row> shown = tree.rows();
  for (std::size_t at = 0; at < shown.size(); ++at) {
    const Row& row = shown[at];
    if (row.is_header()) {
      const bool selected = header == row.path;
      const bool is_folded = tree.is_folded(row.path);
      const std::string name = split(row.path, "").second;
      // The count inside the row takes this key with "group" changed to "count", so its key
      // follows from the row's own.
      const std::string key = Row::header_key(row.index, row.depth);
      El line =
          el::row(
              el::row(
                  el::icon(is_folded ? view::CHEVRON_RIGHT : view::CHEVRON_DOWN, 12).color(faint))
                  .w(12)
                  .h(24)
                  .items_center()
                  .justify_center(),
              el::text(name)
                  .font(kGroup)
                  .color(selected || row.depth == 0 ? tokens.text : tokens.text_muted)
                  .truncate()
                  .min_w(0)
                  .shrink(),
              el::spacer(),
              el::text(fmt::format("{}", tree.count(row.path)))
                  .font(kSmall)
                  .color(faint)
                  .ml(6)
                  .key(replaced(key, "group", "count")))
              .key(key);
      tree_row(line, tokens, row.depth, 24, selected ? std::optional(selection) : std::nullopt)
          .label(fmt::format("{} {}", is_folded ? "Show" : "Hide", name));
      // One press does two things in turn: it moves the cursor to the header, then toggles the
      // fold. Index 2 is the toggle mode, `kToggle` in navigation.cpp.
      line = queue_on_press(std::move(line),
                            {{.kind = Request::Kind::Header, .name = row.path},
                             {.kind = Request::Kind::Fold, .name = row.path, .index = 2}});
      // The space above separates groups: 10 before a top-level one, 4 before a nested one, and 2
      // for the first row, which has nothing to part from.
      list_rows.child(
          el::column(std::move(line)).w_full().pt(at == 0 ? 2 : (row.depth == 0 ? 10 : 4)).pb(2));
      continue;
    }
    const bool is_current = row.index == current;
    // The current story keeps its full ink while the cursor is on a header but gives up the fill,
    // so a header and a story are never filled together.
    const bool selected = is_current && !header;
    const std::string leaf = split(catalogue_.names[row.index], "").second;
    El line = el::row(el::text(leaf)
                          .font(kRow)
                          .color(is_current ? tokens.text : tokens.text_muted)
                          .truncate()
                          .min_w(0)
                          .shrink())
                  .key(fmt::format("playground-item-{}", row.index));
    tree_row(line, tokens, row.depth, 28, selected ? std::optional(selection) : std::nullopt)
        .label(leaf);
    if (offers_triggers(row.index)) {
      line.child(el::spacer());
      line.child(el::icon(view::MOTION, 12)
                     .color(faint)
                     .ml(6)
                     .key(fmt::format("playground-motion-{}", row.index)));
    }
    list_rows.child(
        queue_on_press(std::move(line), {{.kind = Request::Kind::Select, .index = row.index}}));
  }
  if (shown.empty()) {
    list_rows.child(el::text(order.empty() ? "No stories" : "No matches")
                        .font(kRow)
                        .color(tokens.text_muted)
                        .px(8)
                        .pt(4));
  }
  // The list gets what the fixed parts leave: 76 covers the top and bottom rows of 38, 32 the
  // filter and 28 the strip added under an inset. A height of 800 with an inset leaves 664. A
  // window too short for them gives 0, not a negative height. Changing the height of a part means
  // changing this sum.
  column.child(el::column(std::move(list_rows))
                   .key("playground-list")
                   .w(width)
                   .h(std::max(0.0f, height - 76 - 32 - (inset > 0 ? 28 : 0)))
                   .px(8)
                   .pb(8)
                   .scroll_y()
                   .clip());

  // `appearance` 2 follows the chrome. The theme button below asks for the opposite of what is
  // shown, so from 2 under a dark chrome the first press asks for 0, light.
  const bool shown_dark = appearance == 0 ? false : appearance == 1 ? true : dark;
  El bar = el::row().key("playground-stage-controls").w(width).h(38).px(8).gap(2).items_center();
  if (auto menu = size_menu(tokens)) bar.child(std::move(*menu));
  bar.child(el::spacer());
  bar.child(view::icon_button(
      tokens, "playground-reduce-motion", view::MOTION, "Reduce Motion", reduce_motion, dark,
      {.kind = Request::Kind::ReduceMotion, .index = reduce_motion ? 0u : 1u}));
  bar.child(view::icon_button(tokens, "playground-theme", shown_dark ? view::MOON : view::SUN,
                              shown_dark ? "Dark appearance" : "Light appearance", false, dark,
                              {.kind = Request::Kind::Appearance, .index = shown_dark ? 0u : 1u}));
  column.child(std::move(bar));
  return column;
}

namespace {

/// Which of the two outer columns an edge resizes.
struct Column {
  float Controls::* stored;
  float fallback;
  float low;
  /// Dragging right widens the sidebar and narrows the side column.
  float direction;
  bool sidebar;
};

constexpr Column kSidebarColumn{&Controls::sidebar_w, widths::kSidebar, widths::kSidebarMin, 1,
                                true};
// With -1, a drag of 20 to the left turns a width of 300 into 300 + (-1)(-20) = 320.
constexpr Column kSideColumn{&Controls::side_w, widths::kSide, widths::kSideMin, -1, false};

// One drag runs from Down, which notes the starting width in `drag.carry`, through Moves, which
// write a new width, to Up, which saves or undoes it. `window` is the width at build time,
// captured by value.
El edge(std::string key, float x, float height, float window, Column column) {
  return el::column()
      .key(std::move(key))
      .absolute(x, 0)
      .w(widths::kEdge)
      .h(height)
      .cursor(Cursor::ColResize)
      .help("Drag to resize; double-click for the default width")
      // Every event of an edge commits at once: the columns follow the pointer, not a spring.
      .on_drag([window, column](Controls& controls, el::Drag& drag, el::Tx& tx) {
        tx.instant();
        // Starts from the fitted widths, since a stored one may be wider than this window allows;
        // from that, the edge would not follow the pointer until the excess was used up.
        const auto [sidebar, side] =
            widths::clamp_pair(controls.sidebar_w, controls.side_w, window);
        float& stored = controls.*column.stored;
        switch (drag.phase) {
          case el::Phase::Down: drag.carry = column.sidebar ? sidebar : side; break;
          case el::Phase::Move: {
            // The room left depends on the other column's fitted width. `std::clamp` needs its
            // lower limit to be no greater than its upper one, so these bounds must not fall below
            // the column's minimum.
            const float high = column.sidebar ? widths::sidebar_bound(side, window)
                                              : widths::side_bound(sidebar, window);
            // `carry` stays as it was at Down, so `delta` is taken as counted from the press, not
            // from the last Move. The result is rounded: 240 plus 15.4 gives 255.
            stored = std::round(
                std::clamp(drag.carry + column.direction * drag.delta.x, column.low, high));
            break;
          }
          case el::Phase::Up:
            // Moves write the width without saving it; a cancelled drag puts the starting width
            // back and saves nothing.
            if (drag.cancelled) {
              stored = drag.carry;
            } else {
              controls.save_widths();
            }
            break;
        }
      })
      .on_double_press([column](Controls& controls, el::Tx& tx) {
        tx.instant();
        controls.*column.stored = column.fallback;
        controls.save_widths();
      });
}

}  // namespace

// Starts 3 before the divider at the sidebar's right: with a sidebar of 240 the divider is at 240
// and the edge at 237.
El Live::sidebar_edge(float window, float height) const {
  return edge("playground-sidebar-edge", fitted(window).first - 3, height, window, kSidebarColumn);
}

// The divider lies just left of the side column, hence 4 rather than 3: in a window of 1200 with a
// side column of 280 it is at 919 and the edge at 916.
El Live::side_edge(float window, float height) const {
  return edge("playground-side-edge", window - fitted(window).second - 4, height, window,
              kSideColumn);
}

namespace {

/// The window's context lent to a story's view, and what the view leaves merged back.
template <class Build>
auto lent(runtime::Cx& cx, bool dark, float inset, bool reduce, Build build) {
  // The view works on a copy, so the dark setting and inset chosen for it do not leak into the
  // parts drawn afterwards. Only `reduced_motion` and `speed` are copied back; a view's change to
  // another plain field of the context ends with the copy.
  runtime::Cx child = cx;
  child.dark = dark;
  child.titlebar_inset = inset;
  // Can turn reduced motion on but not off: without `reduce` the window's own setting stands. As
  // the flag is merged back below, it then holds for the window's context as well.
  if (reduce) child.reduced_motion = true;
  auto built = build(child);
  cx.reduced_motion = child.reduced_motion;
  cx.speed = child.speed;
  return built;
}

}  // namespace

/// The application alone, under a bar that opens the playground.
El Live::closed_view(AnyState application, runtime::Cx& cx, Size window,
                     const tok::Neutrals& chrome) const {
  El app = spec_.view(States{application}, cx);
  if (!show_bar) return app;
  std::vector<std::string> parts;
  if (order.size() == 1) parts.push_back("1 story");
  if (order.size() > 1) parts.push_back(fmt::format("{} stories", order.size()));
  if (toggle) parts.push_back(view::keycaps(*toggle));
  El open_button =
      queue_on_press(el::row(el::icon(view::GRID, 12).color(chrome.text_muted),
                             el::text("Playground").font(kSmall).color(chrome.text_muted))
                         .key("playground-open")
                         .h(20)
                         .ml(4)
                         .px(6)
                         .gap(6)
                         .items_center()
                         .hover(chrome.hover)
                         .press(chrome.press)
                         .radius(5)
                         .role("button")
                         .label("Open the playground"),
                     {{.kind = Request::Kind::Open}});
  // The bar's 26 is a divider of 1 over a row of 25, and the application gets the rest, at least
  // 0.
  return el::column(std::move(app).w(window.width).h(std::max(0.0f, window.height - 26)),
                    el::column(el::row().w_full().h(1).fill(chrome.divider),
                               el::row(std::move(open_button), el::text(joined(parts, " \u00b7 "))
                                                                   .font(kSmall)
                                                                   .color(chrome.text_muted)
                                                                   .pr(10))
                                   .w_full()
                                   .h(25)
                                   .items_center()
                                   .justify_between())
                        .w_full()
                        .h(26)
                        .fill(chrome.bg))
      .key("playground-closed")
      .w(window.width)
      .h(window.height);
}

/// The stage with the story in its frame, in the area between the sidebar and the side column.
El Live::stage_area(AnyState application, runtime::Cx& cx, Size window, Chrome look) const {
  const auto& [dark, chrome] = look;
  const auto [sidebar_w, side_w] = fitted(window.width);
  // The 2 is the pair of dividers: 1200 with columns of 240 and 280 leaves 678. The raw value
  // could go below zero in a narrow window, so the sizes use the clamped one, while `frame_of` is
  // given the raw one.
  const float stage_width_raw = window.width - sidebar_w - side_w - 2;
  const float stage_w = std::max(0.0f, stage_width_raw);
  const bool stage_dark = appearance == 1 ? true : appearance == 0 ? false : dark;
  const tok::Neutrals& stage_tokens = tok::theme(stage_dark);
  const Frame frame = frame_of(stage_width_raw);

  std::optional<Size> preferred;
  if (Story* found = story(current); found && page_state(current))
    preferred = found->preferred_size();
  std::optional<Size> chosen_size;
  if (size >= 1 && size - 1 < sizes_.size()) chosen_size = sizes_[size - 1].second;
  Size box{stage_w, window.height};
  // A story's preferred size wins over the one picked in the menu, and that over the free area;
  // `Frame::Fill` ignores both and takes the whole stage.
  if (frame != Frame::Fill) box = preferred.value_or(chosen_size.value_or(box));

  std::optional<El> story_element = lent(cx, stage_dark, 0, reduce_motion, [&](runtime::Cx& child) {
    std::optional<El> built;
    // A staged scene is the application's own view over the scene's state. Next comes a page drawn
    // from the application's state, and last a story drawn from its own; a story without a state
    // yields nothing and ends at the placeholder below.
    if (staged) {
      built = spec_.view(States{staged->made.state}, child);
    } else if (const Page* shown = page(current); shown && shown->view) {
      built = shown->view(States{application}, child);
    } else if (Story* found = story(current)) {
      if (auto state = page_state(current)) built = found->view(*state, child);
    }
    return built;
  });
  if (!story_element) {
    story_element =
        el::column(el::text("Add scenes to AppSpec::scenes, or stories to the playground")
                       .font({.size = 13, .weight = 400})
                       .color(stage_tokens.text_muted))
            .items_center()
            .justify_center();
  }

  El stage;
  // The 48 is the padding of 24 on both sides: a box of 678 leaves the story 630. Its height stays
  // free and the stage scrolls, whereas the other frames hold the story to the box.
  if (frame == Frame::Margin) {
    stage = el::column(el::column(std::move(*story_element).w(std::max(0.0f, box.width - 48)))
                           .key("playground-margin")
                           .w(box.width)
                           .padding(24))
                .w(box.width)
                .h(box.height)
                .clip()
                .scroll_y();
  } else {
    stage =
        el::row(std::move(*story_element).w(box.width).h(box.height)).w(box.width).h(box.height);
  }
  // The key is made from `generation`, so the stage of a new generation can be told from the last
  // one instead of passing for an update of it. The helpers in `testing` recognise a stage by its
  // key.
  stage.key(stage_key(generation)).holds_modals();
  if (frame != Frame::Fill && (preferred || chosen_size)) {
    // Drawn over the story, whose own fill would hide a frame drawn under it.
    El drawn = el::column().pin({.left = 0, .top = 0, .right = 0, .bottom = 0}).inert();
    // Dashes mark a size the story asks for, a plain line one picked in the menu; when both exist
    // the box has the story's size, so the dashes win.
    if (preferred) {
      drawn.border(chrome.text_muted.with_alpha(0.35f), 1).border_dash(4, 3);
    } else {
      drawn.border(stage_tokens.divider, 1);
    }
    stage.child(std::move(drawn));
  }

  El area = el::column(std::move(stage))
                .w(stage_w)
                .h(window.height)
                .fill(stage_tokens.bg)
                .items_center()
                .justify_center()
                .clip();
  if (region == Region::Stage) {
    area.child(el::column()
                   .key("playground-stage-ring")
                   .pin({.left = 0, .top = 0, .right = 0, .bottom = 0})
                   .border(cx.focus_color(), 2));
  }
  return area;
}

/// What the story shows beside the stage, if anything.
std::optional<El> Live::side_slot(AnyState application, runtime::Cx& cx) const {
  // Nothing is overridden here: the copy keeps the window's appearance and inset, and lending
  // serves to confine what the view changes.
  return lent(cx, cx.dark, cx.titlebar_inset, false, [&](runtime::Cx& child) {
    std::optional<El> content;
    bool takes_keys = false;
    if (staged) {
      // If a scene has several sides, only the first is drawn, but `TakesKeys` on any of them
      // makes the slot focusable.
      const auto first = std::ranges::find(sides_, current, &std::pair<std::size_t, Side>::first);
      if (first != sides_.end() && first->second.view)
        content = first->second.view(staged->made.state, application, side_focused, child);
      takes_keys = std::ranges::any_of(sides_, [&](const auto& entry) {
        return entry.first == current && entry.second.form == Side::Form::TakesKeys;
      });
    } else if (Story* found = story(current)) {
      if (auto state = page_state(current)) content = found->side(*state, side_focused, child);
      takes_keys = found->side_takes_keys();
    }
    if (content) {
      El wrapped =
          el::column(std::move(*content)).key(fmt::format("playground-slot-{}", current)).w_full();
      if (takes_keys) wrapped.focusable().no_focus_ring();
      content = std::move(wrapped);
    }
    return content;
  });
}

/// The side column: the story's name, its slot, its variants and triggers, and the keys that
/// work where the focus is.
El Live::side_column(AnyState application, runtime::Cx& cx, Size window, Chrome look) const {
  const auto& [dark, chrome] = look;
  const float side_w = fitted(window.width).second;
  El side = el::column().key("playground-side").w(side_w).h(window.height).padding(12).gap(12);
  if (current < story_count()) {
    const auto [group_path, leaf] = group(current);
    side.child(el::column(el::text(replaced(group_path, "/", " \u203a "))
                              .font(kGroup)
                              .color(chrome.text_muted)
                              .truncate(),
                          el::text(leaf).font(kStoryName).color(chrome.text).truncate())
                   .key("playground-title")
                   .px(4)
                   .gap(2));
  }
  std::optional<El> slot = side_slot(application, cx);
  const bool has_side = slot.has_value();
  if (slot) side.child(std::move(*slot));

  const Color highlight = cx.accent().with_alpha(0.2f);
  const auto panel = [&](std::string key) {
    return el::column()
        .key(std::move(key))
        .w_full()
        .padding(4)
        .gap(2)
        .radius(12)
        .fill(chrome.surface)
        .outline(chrome.border, 1, 0);
  };
  const std::vector<std::string> names =
      current < story_count() ? variant_names(current) : std::vector<std::string>{};
  if (!names.empty()) {
    El variants = panel("playground-variants");
    // No choice recorded for this story becomes `SIZE_MAX`, which no row index equals, so no row
    // is marked.
    const std::size_t picked = current < chosen.size() ? chosen[current] : SIZE_MAX;
    // Nine at most, as a variant's key is a single digit from 1 to 9. The cap shows `at + 1` while
    // the request carries `at`, just as `in_side` sends the digit less one.
    for (std::size_t at = 0; at < std::min<std::size_t>(names.size(), 9); ++at) {
      El line = side_row(chrome, highlight, fmt::format("{}", at + 1), names[at],
                         at == picked ? chrome.text : chrome.text_muted)
                    .key(fmt::format("playground-variant-{}", at));
      if (at == picked) line.fill(dark ? chrome.fill_strong : chrome.fill);
      variants.child(
          queue_on_press(std::move(line), {{.kind = Request::Kind::Variant, .index = at}}));
    }
    side.child(std::move(variants));
  }
  const auto listed = triggers();
  if (!listed.empty()) {
    El panel_of_triggers = panel("playground-triggers");
    for (const auto& [key, label] : listed) {
      // The same split as `trigger_key` makes, so a press on the row and its key ask for the same
      // thing.
      const Request request = key == U'r' ? Request{.kind = Request::Kind::Replay}
                                          : Request{.kind = Request::Kind::Trigger, .index = key};
      panel_of_triggers.child(
          queue_on_press(side_row(chrome, highlight, view::cap(key), label, chrome.text)
                             .key("playground-trigger-" + base::utf8::encode(key)),
                         {request}));
    }
    side.child(std::move(panel_of_triggers));
  }
  side.child(el::spacer());

  // Any of the three gives Tab something to reach, and `side_hint` then mentions it. The variant
  // count is capped like the rows above, so the hint promises no key that has no row.
  const bool controls = !names.empty() || !listed.empty() || has_side;
  side.child(el::text(side_hint({.controls = controls,
                                 .variants = std::min<std::size_t>(names.size(), 9)}))
                 .key("playground-hint")
                 .font(kGroup)
                 .color(chrome.text_muted)
                 .px(4)
                 .wrap());

  return side;
}

// Parts that do not apply are left as "" and dropped by `joined`. In the side column three
// variants give "1–3 variants", one gives "1 variant" and none gives no part.
std::string Live::side_hint(SideContents contents) const {
  const auto [controls, variants] = contents;
  std::vector<std::string> hints;
  switch (region) {
    case Region::List:
      hints = {hint_part("↑↓ stories"), hint_part("←→ groups"), hint_part("/ filter"),
               controls ? hint_part("Tab controls") : "", hint_part("Esc back")};
      break;
    case Region::Stage:
      hints = {hint_part("Keys go to the story"), hint_part("Esc stories")};
      break;
    case Region::Side:
      hints = {hint_part("↑↓ controls"),
               variants == 0   ? ""
               : variants == 1 ? hint_part("1 variant")
                               : hint_part(fmt::format("1–{} variants", variants)),
               hint_part("Esc stories")};
      break;
  }
  return joined(hints, kSeparator);
}

El Live::view(AnyState application, runtime::Cx& cx, Size window) const {
  // The application's own answer, if it declared one, goes before the window's setting.
  const bool dark = is_dark_ ? is_dark_(application) : cx.dark;
  const tok::Neutrals& chrome = tok::theme(dark);
  if (!open) return closed_view(application, cx, window, chrome);

  const float sidebar_w = fitted(window.width).first;
  // In this order: each lends the window's context to what it shows, which may change it.
  El area = stage_area(application, cx, window, {.dark = dark, .tokens = chrome});
  // Kept in locals because C++ does not fix the order in which the arguments of the `el::row` call
  // below would be evaluated.
  El side = side_column(application, cx, window, {.dark = dark, .tokens = chrome});
  // Unless the window is too narrow, the widths add up to it: sidebar, 1, stage, 1, side. The
  // edges are placed absolutely and come last, so they lie over their neighbours.
  return el::row(sidebar(chrome, dark, cx.accent(), cx.titlebar_inset, sidebar_w, window.height),
                 el::column().w(1).h(window.height).fill(chrome.divider), std::move(area),
                 el::column().w(1).h(window.height).fill(chrome.divider), std::move(side),
                 sidebar_edge(window.width, window.height), side_edge(window.width, window.height))
      .key("playground")
      .w(window.width)
      .h(window.height)
      .fill(chrome.bg);
}

namespace testing {

// Needs the whole list, as `parent` is an index into the same span. The climb starts at the
// element itself, so the stage can match too; an element with this key elsewhere, say in the
// sidebar, is passed over and the search goes on.
std::optional<std::size_t> stage_element(std::span<const runtime::ElementInfo> elements,
                                         std::string_view key) {
  for (std::size_t at = 0; at < elements.size(); ++at) {
    const runtime::ElementInfo& element = elements[at];
    if (element.exiting || (element.key != key && element.path != key)) continue;
    for (std::optional<std::size_t> up = at; up; up = elements[*up].parent) {
      if (elements[*up].key && is_stage(*elements[*up].key)) return at;
    }
  }
  return std::nullopt;
}

// Exiting elements are skipped, so when one stage is going out as another comes in, the one that
// stays is found.
std::optional<std::size_t> stage(std::span<const runtime::ElementInfo> elements) {
  for (std::size_t at = 0; at < elements.size(); ++at) {
    if (!elements[at].exiting && elements[at].key && is_stage(*elements[at].key)) return at;
  }
  return std::nullopt;
}

}  // namespace testing
}  // namespace weft::playground
