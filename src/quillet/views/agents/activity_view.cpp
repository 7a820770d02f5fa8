/*
 * Draws the audit log of agent calls as one column: banners for trouble with the log, the filters,
 * the table, and the details of the selected call. App::activity drives it all: `entries` holds
 * the calls and `matches` holds indices into them, so the table, its widths and the empty state go
 * through `matches` first. The pickers and buttons change nothing while the view is built; their
 * callbacks run later, on the App they are given, mostly through functions in ops. Text taken from
 * an entry is put into a visible form for display, while the copy buttons hand out the exact text.
 */
#include "quillet/views/agents/activity_view.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>
#include <utility>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "base/hash.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/keys.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/choice.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/visible_sql.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/segmented.h"
#include "weft_kit/table/table.h"

namespace quillet::views {
namespace {

using quillet_core::audit::AuditOutcome;
using state::Activity;
using weft_kit::table::Cell;
using weft_kit::table::Width;
using Name = std::optional<std::string>;

// The values name columns and don't give positions: shown_columns decides which appear and in what
// order. A new value needs a case in entry_cell, fixed_width and column_spec, as each of them ends
// in std::unreachable.
enum class Column : std::uint8_t { Time, Outcome, Agent, Connection, Call, Rows, Took };

// The day of the year alone isn't enough: 1 January has tm_yday 0 in each year, so the year is
// compared too.
bool same_day(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

/// The time of day; before today, with the date; before this year, the date alone.
std::string short_time(const state::Clock& clock, base::UtcTime time) {
  // Both times go through the same clock into local time, so that "today" turns at local midnight
  // rather than at midnight UTC.
  const std::tm then = clock.local(time);
  const std::tm now = clock.local(clock.wall());
  // The year is tested first, so on 1 January a call from a few minutes before midnight shows its
  // date without a time. Otherwise yesterday's call reads like "Mar 03 14:05" and today's like
  // "14:05:09".
  if (then.tm_year != now.tm_year) return fmt::format("{:%Y-%m-%d}", then);
  if (!same_day(then, now)) return fmt::format("{:%b %d %H:%M}", then);
  return fmt::format("{:%H:%M:%S}", then);
}

// The developer's own refusal reads as the button that made it; a write that waited in vain, or
// whose rules changed meanwhile, was not approved.
El outcome_badge(const Kit& kit, const AuditOutcome& outcome) {
  using enum AuditOutcome::Kind;
  const weft_kit::Palette& colors = kit.palette;
  switch (outcome.kind) {
    case Allowed: return badge(kit, "Allowed", neutral_tone(kit), &icons::kCheck);
    case Approved: return badge(kit, "Approved", colors.success, &icons::kShieldCheck);
    case Rejected:
      // Both cases have the kind Rejected, so only the detail tells them apart. It has to equal
      // ops::developer_denial exactly; any other detail reads "Not approved".
      return badge(kit, outcome.detail == ops::developer_denial ? "Denied by you" : "Not approved",
                   colors.warning, &icons::kClose);
    case Denied: return badge(kit, "Denied", colors.warning, &icons::kBan);
    case Failed: return badge(kit, "Failed", colors.danger, &icons::kError);
  }
  // A kind without a case above would end up here, which is undefined behaviour, so a new kind
  // needs its badge first.
  std::unreachable();
}

// Serves both name menus: `filter` points at the member of Activity that holds the choice, and
// `name_of` reads the matching name from an entry. The two must speak of the same name. An empty
// Name means no filter and is shown as `all`.
El name_filter(const App& app, Ui ui, std::string key, std::string all, Name Activity::* filter,
               Name (*name_of)(const AuditEntry&)) {
  // The chosen name stays on offer after its entries have left the list.
  std::set<Name> names{std::nullopt, app.activity.*filter};
  // The set drops duplicates and sorts, and an empty optional sorts before any string, so the
  // `all` choice comes first. An entry without a connection name adds only that same empty value,
  // and so gets no choice of its own.
  for (const AuditEntry& entry : app.activity.entries) names.insert(name_of(entry));
  Choices<Name> choices;
  // Only the label is made visible; the value stays the name as recorded, which is what
  // filter_by_name receives.
  for (const Name& name : names) choices.emplace_back(name ? ops::visible_line(*name) : all, name);

  // The callback keeps the member pointer, not a reference into this App, and applies it to the
  // App it is given when a name is picked.
  return choice(
             app, std::move(key), std::move(choices), app.activity.*filter,
             [filter](App& later, const Name& name) { ops::filter_by_name(later, filter, name); })
      .framed()
      .width(144)
      .placement(weft_kit::MenuPlacement::BelowStart)
      .build(ui.kit, ui.overlays);
}

El filters(const App& app, Ui ui) {
  const Activity& activity = app.activity;
  // A label's position is the value of its OutcomeFilter, both for the marked segment and for the
  // pick below: "Blocked" is index 2 and is cast to the enumerator with value 2. Labels and
  // enumerators must therefore keep the same order.
  El outcomes = weft_kit::SegmentedControl({"All", "Ran", "Blocked", "Failed"},
                                           std::to_underlying(activity.outcome_filter))
                    .width(288)
                    .on_pick([](App& later, std::size_t index) {
                      ops::filter_by_outcome(later, static_cast<state::OutcomeFilter>(index));
                    })
                    .build(ui.kit);
  return el::row(outcomes.key("outcome-filter").label("Outcome").max_w(288).w_full(),
                 name_filter(app, ui, "connection-filter", "All connections",
                             &Activity::connection_filter,
                             [](const AuditEntry& entry) { return entry.connection_name; }),
                 name_filter(app, ui, "agent-filter", "All agents", &Activity::agent_filter,
                             [](const AuditEntry& entry) { return Name(entry.agent); }))
      .key("filters")
      .w_full()
      .flex_wrap()
      .px(8)
      .py(6)
      .gap(6);
}

// Takes the column by name, so it doesn't depend on which columns are shown or where they stand.
Cell entry_cell(const Kit& kit, const AuditEntry& entry, Column column, const state::Clock& clock) {
  switch (column) {
    case Column::Time: return {.text = short_time(clock, entry.at), .mono = true, .muted = true};
    case Column::Outcome: return {.element = outcome_badge(kit, entry.outcome)};
    case Column::Agent: return {.text = ops::visible_line(entry.agent)};
    case Column::Connection: return {.text = ops::visible_line(entry.connection_name.value_or(""))};
    case Column::Call:
      // A call that carried no SQL is listed by its tool's name, muted to set it apart from a
      // statement.
      return {.text = ops::visible_line(entry.sql ? *entry.sql : entry.tool),
              .mono = true,
              .muted = !entry.sql};
    // The test is for a missing count, not for zero: a call that reports 0 rows still shows its
    // number.
    case Column::Rows: return {.text = entry.rows ? grouped(*entry.rows) : "", .mono = true};
    case Column::Took:
      return {.text = duration_text(entry.elapsed_ms), .mono = true, .muted = true};
  }
  std::unreachable();
}

/// Wide enough for a date and a time once a call of another day is listed.
float time_width(const App& app) {
  // Looks only at the listed calls, so a filter that hides the older ones narrows the column
  // again. One call from yesterday among them is enough for 112.
  const Activity& activity = app.activity;
  const std::tm today = app.clock.local(app.clock.wall());
  const bool all_today = std::ranges::all_of(activity.matches, [&](std::size_t index) {
    return same_day(app.clock.local(activity.entries[index].at), today);
  });
  return all_today ? 80 : 112;
}

/// The column's width; the call's is what the others leave it.
float fixed_width(const App& app, Column column) {
  switch (column) {
    case Column::Time: return time_width(app);
    case Column::Outcome: return 122;
    case Column::Agent: return 100;
    case Column::Connection: return 128;
    // Zero keeps the call out of the sum in shown_columns; column_spec lets it grow instead of
    // using this number.
    case Column::Call: return 0;
    case Column::Rows: return 58;
    // Wide enough for "150.9 s".
    case Column::Took: return 84;
  }
  std::unreachable();
}

weft_kit::table::TableColumn column_spec(const App& app, Column column) {
  constexpr auto kEnd = el::Align::End;
  const Width width = Width::fixed(fixed_width(app, column));
  switch (column) {
    case Column::Time: return {.key = "time", .title = "Time", .width = width};
    case Column::Outcome: return {.key = "outcome", .title = "Outcome", .width = width};
    case Column::Agent: return {.key = "agent", .title = "Agent", .width = width};
    case Column::Connection: return {.key = "connection", .title = "Connection", .width = width};
    case Column::Call:
      // The minimum lies below kCallRoom: once there are no more columns to drop, the call may
      // still shrink from 200 to 112.
      return {.key = "call", .title = "Call", .width = Width::grow(), .min_width = 112};
    case Column::Rows: return {.key = "rows", .title = "Rows", .width = width, .align = kEnd};
    case Column::Took: return {.key = "took", .title = "Took", .width = width, .align = kEnd};
  }
  std::unreachable();
}

/// What the call needs to be read as a statement rather than its first word.
constexpr float kCallRoom = 200;

/// The columns that say something of the listed calls: where a filter keeps one connection or one
/// agent, its column would say the same in every row, and the call takes its room instead. Where
/// the view is too narrow to give the call its room beside every column, the columns that the
/// details below repeat go, the connection first and the time taken last.
std::vector<Column> shown_columns(const App& app, float width) {
  // With no name filter and only today's calls, the fixed columns take 80 + 122 + 100 + 128 + 58 +
  // 84 = 572, so all of them stay from a width of 772 up. At 700, dropping the connection leaves
  // 444, and the call gets 256. At 600 that would leave it 156, so the agent goes too, and the
  // call again has 256.
  const Activity& activity = app.activity;
  std::vector<Column> shown{Column::Time, Column::Outcome};
  if (!activity.agent_filter) shown.push_back(Column::Agent);
  if (!activity.connection_filter) shown.push_back(Column::Connection);
  shown.insert(shown.end(), {Column::Call, Column::Rows, Column::Took});

  // Summed anew on each round, since every erased column changes the result.
  const auto fixed = [&] {
    float sum = 0;
    for (const Column column : shown) sum += fixed_width(app, column);
    return sum;
  };
  // Time, outcome and call aren't in this list, so they stay at any width. Erasing a column that a
  // filter has already left out does nothing, and the loop goes on to the next.
  for (const Column column : {Column::Connection, Column::Agent, Column::Rows, Column::Took}) {
    if (width - fixed() >= kCallRoom) break;
    std::erase(shown, column);
  }
  return shown;
}

// The key "activity-view" is the one that activity_view gives its column. Until a size is known
// under it, 1320 stands in, which has room for every column.
El entry_table(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  // The view's width doesn't follow its columns: a table too wide for it scrolls sideways.
  const float width = ui.cx.layout_size("activity-view").value_or(weft::Size{1320, 0}).width;
  std::vector<Column> shown = shown_columns(app, width);
  std::vector<weft_kit::table::TableColumn> columns;
  columns.reserve(shown.size());
  for (const Column column : shown) columns.push_back(column_spec(app, column));
  // The row count and the row keys come from separate lists, so `row_keys` needs an entry for each
  // of `matches`, in the same order.
  return weft_kit::table::Table(
             app, [](auto& state) -> auto& { return state.activity.table_state; },
             [](const App& state) { return state.activity.matches.size(); },
             [](const App& state, std::size_t row) { return state.activity.row_keys[row]; })
      .name("Activity")
      .columns(std::move(columns))
      .cell([&kit, shown = std::move(shown)](const App& state, std::size_t row,
                                             std::size_t column) {
        // A row leads through `matches` to its entry, and a column index through `shown` to its
        // Column. With an agent chosen, index 2 is the connection, not the agent. The callback
        // owns its copy of `shown` but only refers to `kit`, which has to outlive it.
        const Activity& activity = state.activity;
        return entry_cell(kit, activity.entries[activity.matches[row]], shown[column], state.clock);
      })
      .build(kit);
}

/// A block of the entry's details, with the button that copies its exact text.
El copyable(const Kit& kit, El block, std::string key, std::string what, std::string text) {
  // The button owns its text, so a later press doesn't depend on the entry still being listed.
  El button = weft_kit::IconButton(icons::kCopy)
                  .label("Copy the " + what)
                  .help("Copy the " + what)
                  .on_press([text = std::move(text)](App& app, Tx& tx) {
                    ops::copy_and_tell(app, tx, text);
                  })
                  .build(kit);
  // Without the zero minimum, a long line in the block could push the button out of the row.
  El content = el::column(std::move(block)).grow().min_w(0);
  return el::row(std::move(content), button.key(std::move(key)).mt(7))
      .w_full()
      .gap(6)
      .items_start();
}

/// With no-break spaces, so that a line never ends between a number and its unit or a date and
/// its time.
std::string unbroken(std::string_view text) {
  // Going byte by byte doesn't split other characters, because in UTF-8 the space's byte never
  // occurs inside a longer sequence. The result can be longer than the input: "150.9 s" grows from
  // 7 bytes to 8.
  std::string joined;
  for (const char c : text) {
    if (c == ' ') {
      joined += "\u00a0";
    } else {
      joined += c;
    }
  }
  return joined;
}

El entry_summary(const Kit& kit, const AuditEntry& entry, const state::Clock& clock) {
  // Facts that are missing are left out rather than joined as blanks, so no two separators meet.
  // Agent, tool, duration and time are there for every call.
  std::vector<std::string> facts{ops::visible_line(entry.agent), ops::visible_line(entry.tool)};
  if (entry.connection_name) facts.push_back(ops::visible_line(*entry.connection_name));
  if (entry.rows) facts.push_back(unbroken(count_text(*entry.rows, "row")));
  facts.push_back(unbroken(duration_text(entry.elapsed_ms)));
  facts.push_back(unbroken(fmt::format("{:%Y-%m-%d %H:%M:%S}", clock.local(entry.at))));

  El close = weft_kit::IconButton(icons::kClose)
                 .label("Close the details")
                 .on_press(ops::close_entry_details)
                 .build(kit);
  // The separators keep their ordinary spaces, which leaves the line places to wrap between the
  // facts.
  El words = note(kit, fmt::format("{}", fmt::join(facts, " · "))).grow().min_w(0);
  return el::row(outcome_badge(kit, entry.outcome), std::move(words), close.key("close"))
      .key("summary")
      .w_full()
      .px(12)
      .py(10)
      .gap(8)
      .items_center();
}

El entry_details(const Kit& kit, const AuditEntry& entry, const state::Clock& clock,
                 float most_height) {
  // Every call that arrives rebuilds the view, and the statement may be long.
  El blocks = el::memo("activity-entry", base::fx_hash(entry.id.text(), kit.dark), [&] {
    // The memo is keyed by the entry's id and the dark setting alone. Whatever else these blocks
    // read must stay the same for a given id, or the old blocks would remain on screen.
    El all = el::column().key("blocks").w_full().px(12).gap(6);
    if (entry.outcome.has_detail()) {
      const Tone& tone = entry.outcome.kind == AuditOutcome::Kind::Failed ? kit.palette.danger
                                                                          : kit.palette.warning;
      // The block shows the visible form of the reason, while the copy button beside it gets the
      // detail as recorded.
      El reason = code_block(kit, "", ops::VisibleText(entry.outcome.detail).text).fill(tone.soft);
      all.child(copyable(kit, std::move(reason), "copy-detail", "reason", entry.outcome.detail));
    }
    if (entry.sql)
      all.child(copyable(kit, visible_sql(kit, *entry.sql), "copy-sql", "SQL", *entry.sql));
    // With neither a reason nor a statement the column is empty, and the padding would only leave
    // a gap under the summary.
    return all.pb(entry.sql || entry.outcome.has_detail() ? 12 : 0);
  });
  El viewport = el::column(std::move(blocks)).key(entry.id.text()).w_full().max_h(most_height);
  // The summary stands outside the scrolling part, so the outcome and the close button stay in
  // reach beside a long statement.
  return el::column(divider(kit), entry_summary(kit, entry, clock), viewport.scroll_y())
      .key("activity-details")
      .role("region")
      .label("Details of the call")
      .w_full()
      // It shows the selected call at once, as the row under the cursor changes.
      .declare_motion(weft::el::declared::appear | weft::el::declared::jump)
      .no_motion();
}

// Meant for an empty `matches`. Entries are checked before `loading`: if there are any, the
// filters are what hides them, even while more are being loaded.
El nothing_to_show(const Activity& activity, const Kit& kit) {
  if (!activity.entries.empty()) {
    return empty_state(kit, icons::kFilter, "No calls match",
                       "None of the recent calls passes these filters.");
  }
  if (activity.loading) return loading_state(kit, "Loading activity…");
  return empty_state(kit, icons::kActivity, "No activity yet",
                     "Every call that an agent makes is listed here, whether it ran or not.");
}

}  // namespace

El activity_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  El view = el::column().key("activity-view");
  // The two banners are independent and may both show; neither keeps the log below from being
  // drawn.
  if (app.activity.unwritable) {
    El banner = error_banner(kit, std::string(ops::agents_stopped), *app.activity.unwritable);
    view.child(el::row(std::move(banner)).key("log-unwritable").w_full().padding(12));
  }
  if (app.activity.tampered) {
    El banner = error_banner(kit, std::string(ops::log_tampered), *app.activity.tampered);
    view.child(el::row(std::move(banner)).key("log-tampered").w_full().padding(12));
  }
  // Added before the early return below, so that a filter that hides every call can still be
  // changed.
  view.child(filters(app, ui)).child(divider(kit));
  view.w_full().grow().min_h(0);
  if (app.activity.matches.empty()) return view.child(nothing_to_show(app.activity, kit));

  view.child(entry_table(app, ui));
  if (const AuditEntry* entry = ops::selected_entry(app.activity)) {
    // The details may take a third of the view, rounded to whole units: a height of 700 gives 233.
    // Before the first layout 600 is assumed, which gives 200.
    const float height = ui.cx.layout_size("activity-view").value_or(weft::Size{0, 600}).height;
    view.child(entry_details(kit, *entry, app.clock, std::round(height / 3)));
  }
  return view;
}

}  // namespace quillet::views
