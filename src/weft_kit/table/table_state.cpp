/*
 * Turns clicks and key presses into the table's selection, cursor and anchor, all held as row keys
 * rather than row numbers. Keys are looked up through the given Rows, with a remembered row tried
 * first. The movement keys work out a target row and then go through the same click path as the
 * pointer. What a key did is reported as a KeyOutcome, from which the table decides whether to
 * call the application's handlers.
 */
#include "weft_kit/table/table_state.h"

#include <algorithm>

#include "base/number.h"
#include "weft/el/tx.h"

namespace weft_kit::table {
namespace {

using weft::Key;

// Trusts the hint only if that row still has the key, so a stale one costs a scan and never gives
// a wrong row. A full scan that finds the key updates the hint; one that fails leaves it alone.
std::optional<std::size_t> find_at(const std::optional<std::string>& key, std::size_t& hint,
                                   const Rows& rows) {
  if (!key) return std::nullopt;
  if (hint < rows.count && rows.key_at(hint) == *key) return hint;
  for (std::size_t row = 0; row < rows.count; ++row) {
    if (rows.key_at(row) == *key) return hint = row;
  }
  return std::nullopt;
}

}  // namespace

void TableState::select(std::string key) {
  selected = {key};
  anchor = key;
  cursor = std::move(key);
}

void TableState::select_at(std::size_t row, const Rows& rows) {
  cursor_hint = anchor_hint = row;
  select(rows.key_at(row));
}

// Both ends are included, and first must not exceed last. Replaces the old selection but leaves
// the cursor and anchor to the caller.
void TableState::select_range(std::size_t first, std::size_t last, const Rows& rows) {
  selected = KeySet(last - first + 1);
  for (std::size_t row = first; row <= last; ++row) selected.insert(rows.key_at(row));
}

void TableState::click(std::size_t row, weft::Modifiers modifiers, const Rows& rows) {
  if (multi_select && modifiers.shift) return extend(row, rows);
  if (!multi_select || !modifiers.logo) return select_at(row, rows);

  // The toggled row becomes cursor and anchor even when the toggle deselects it, so a later shift
  // click extends from here.
  cursor_hint = anchor_hint = row;
  cursor = anchor = rows.key_at(row);
  if (!selected.erase(*cursor)) selected.insert(*cursor);
}

void TableState::extend(std::size_t target, const Rows& rows) {
  const auto fixed_end = find_at(anchor, anchor_hint, rows);
  // With the anchor's row gone there is no range to span, so the target becomes a fresh single
  // selection and the new anchor.
  if (!fixed_end) return select_at(target, rows);
  select_range(std::min(target, *fixed_end), std::max(target, *fixed_end), rows);
  cursor = rows.key_at(target);
  cursor_hint = target;
}

std::optional<std::size_t> TableState::cursor_row(const Rows& rows) {
  return find_at(cursor, cursor_hint, rows);
}

KeyOutcome TableState::handle_key(const weft::KeyEvent& event, const Rows& rows, weft::el::Tx& tx) {
  const weft::Modifiers& held = event.modifiers;
  if (rows.count == 0 || held.alt) return {};
  if (multi_select && event.key.is_command('a') && (held.logo || !held.chord())) {
    select_range(0, rows.count - 1, rows);
    return {KeyOutcome::Handled};
  }
  if (held.chord()) return {};

  if (event.key == Key::Escape) return collapse_selection(rows);
  if (event.key == Key::Enter) {
    const auto row = cursor_row(rows);
    if (!row) return {};
    return tx.input.staged ? KeyOutcome{KeyOutcome::Handled} : KeyOutcome{KeyOutcome::Open, *row};
  }

  const auto target = movement_target(event.key, rows);
  if (!target) return {};
  // Compared by key afterwards: Up on the first row reselects it and gives Handled, not Moved, so
  // on_select stays quiet.
  const std::optional<std::string> before = cursor;
  click(*target, {.shift = held.shift}, rows);
  reveal_row(*cursor, tx);
  // The highlight jumps with the keys, so that paging or a held key leaves nothing fading behind.
  tx.animate_colors(weft_motion::Spring::instant());
  return {cursor != before ? KeyOutcome::Moved : KeyOutcome::Handled};
}

std::optional<std::size_t> TableState::movement_target(const Key& key, const Rows& rows) {
  // Needs at least one row, or this would wrap around; handle_key has already returned for an
  // empty table.
  const std::size_t last = rows.count - 1;
  const auto up = [&](std::size_t distance, std::size_t without_cursor) {
    const auto row = cursor_row(rows);
    return row ? *row - std::min(*row, distance) : without_cursor;
  };
  const auto down = [&](std::size_t distance) {
    const auto row = cursor_row(rows);
    return row ? *row + std::min(last - *row, distance) : 0;
  };
  const auto in_view =
      base::saturate_cast<std::size_t>(viewport_height / std::max(row_height, 1.0f));
  // Paging keeps one row of the old page in view: 280 points of 28-point rows hold 10, so a page
  // is 9. Before the first layout the height is 0 and a page is 1.
  const std::size_t page = std::max<std::size_t>(in_view, 2) - 1;

  switch (key.kind) {
    case Key::Up: return up(1, last);
    case Key::Down: return down(1);
    case Key::PageUp: return up(page, 0);
    case Key::PageDown: return down(page);
    case Key::Home: return 0;
    case Key::End: return last;
    default: return std::nullopt;
  }
}

KeyOutcome TableState::collapse_selection(const Rows& rows) {
  // Ignored here leaves Escape to whoever else handles it.
  if (!multi_select || selected.size() <= 1) return {};
  if (const auto row = cursor_row(rows)) {
    select_at(*row, rows);
  } else {
    clear_selection();
  }
  return {KeyOutcome::Handled};
}

SortDir TableState::cycle_sort(const std::string& column) {
  // A column not sorted yet, or sorted descending, becomes ascending; an ascending one becomes
  // descending.
  sort = Sort{column, sort == Sort{column, SortDir::Asc} ? SortDir::Desc : SortDir::Asc};
  return sort->direction;
}

std::optional<float> TableState::column_width(std::string_view column) const {
  const auto found = widths.find(column);
  return found == widths.end() ? std::nullopt : std::optional(found->second);
}

// Rows and columns are both named through their parent, since both may be keyed by number.
void TableState::reveal_row(std::string_view key, weft::el::Tx& tx) const {
  tx.reveal({.key = std::string("rows/").append(key), .scope = name});
}

void TableState::reveal_column(std::string_view key, weft::el::Tx& tx) {
  revealing.emplace(key);
  tx.reveal({.key = std::string("header/").append(key), .scope = name});
}

}  // namespace weft_kit::table
