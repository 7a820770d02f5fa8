#include "quillet/views/agents/access_view.h"

#include <fmt/core.h>

#include "quillet/ops/access.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/agents/access_levels.h"
#include "quillet/views/agents/table_rules.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "weft_kit/controls/switch.h"
#include "weft_kit/controls/text_input.h"

namespace quillet::views {
namespace {

using state::Access;

constexpr float kPageWidth = 808;
constexpr float kPagePadding = 24;
/// Below this width, texts stack and the tables lose their details.
constexpr float kRoomyWidth = 600;

struct Level {
  AgentAccess access;
  const char* meaning;
};

constexpr Level kLevels[] = {
    {AgentAccess::Off, "Agents don't know that this connection exists."},
    {AgentAccess::ReadOnly, "Agents can read. Every write is refused."},
    {AgentAccess::AskForWrites, "Agents can read. Each write waits for your approval."},
    {AgentAccess::ReadWrite, "Agents can read, change and delete rows without asking."},
};

El radio_mark(const Kit& kit, bool chosen, const Tone& tone) {
  El mark = el::row().key("mark").size(14, 14).radius(7).fill(kit.palette.bg_base);
  return chosen ? mark.border(tone.solid, 4) : mark.border(kit.palette.border_strong);
}

/// What a level that writes says where the database file can only be read.
constexpr const char* kNoWrites = "This file can only be read, so no agent can write to it.";

El level_row(const Kit& kit, const Level& level, bool chosen, bool roomy, bool offered = true) {
  const weft_kit::Palette& colors = kit.palette;
  const LevelLook look = level_look(kit, level.access);
  const std::string name(look.name);

  const Color title_color = chosen    ? look.tone.text
                            : offered ? colors.text_base
                                      : colors.text_faint;
  El title = el::text(name).font(kit.body_strong).color(title_color);
  El meaning = note(kit, offered ? level.meaning : kNoWrites)
                   .color(chosen    ? colors.text_base
                          : offered ? colors.text_muted
                                    : colors.text_faint);
  El words = roomy ? el::row(title.w(116), meaning.grow().min_w(0)).items_center()
                   : el::column(std::move(title), std::move(meaning));

  El row = el::row(radio_mark(kit, chosen, look.tone), words.grow().min_w(0),
                   el::icon(*look.icon, 16).color(chosen ? look.tone.text : colors.icon_faint));
  row.key(fmt::format("segment{}", std::to_underlying(level.access))).role("radio").label(name);
  row.w_full().px(8).py(6).gap(10).items_center().radius(kit.radii.md);
  row.focusable().focus_selected(chosen).focus_ring(colors.border_focus, 1, 0);
  if (chosen) return row.fill(look.tone.soft);
  if (!offered) return row.inert();
  return kit.interactive(
      row.on_press([access = level.access](App& app) { ops::set_agent_access(app, access); }));
}

/// Where the file can only be read, agents are lent it for reading whatever the policy says, and
/// that is what the page shows.
El level_section(const Kit& kit, const ConnectionConfig& connection, bool roomy, bool read_only) {
  El heading = section_heading(
      kit, "Agent access",
      fmt::format("The most that any agent may do on {}.", ops::visible_text(connection.name)));
  El levels = card(kit).key("access-level").role("radiogroup").label("Agent access");
  levels.focus_group().padding(4).gap(2);
  const AgentAccess lent = read_only ? std::min(connection.policy.access, AgentAccess::ReadOnly)
                                     : connection.policy.access;
  for (const Level& level : kLevels) {
    const bool offered = !read_only || level.access <= AgentAccess::ReadOnly;
    levels.child(level_row(kit, level, level.access == lent, roomy, offered));
  }

  El section = el::column().key("level-section").w_full().gap(10);
  section.child(el::row(heading.grow().min_w(0).shrink(), env_badge(kit, connection.env))
                    .key("heading")
                    .w_full()
                    .gap(8)
                    .items_center());
  return section.child(std::move(levels));
}

El setting_row(const Kit& kit, std::string title, std::string detail, El control) {
  El words = el::column(el::text(std::move(title)).font(kit.body).color(kit.palette.text_base),
                        note(kit, std::move(detail)));
  El row = el::row(words.grow().min_w(0), std::move(control));
  return row.w_full().px(12).py(8).gap(12).items_center();
}

El limit_field(const App& app, const Kit& kit, TextEdit Access::* edit, std::string label,
               std::string unit) {
  // Marked while a refused save left a limit that can't be read in it.
  const bool refused = app.access.limits_error && !ops::limit_readable(app.access.*edit);
  return weft_kit::TextInput(app.access.*edit)
      .invalid(refused)
      .on_edit([edit](App& later) { return &(later.access.*edit); })
      .on_submit(&ops::commit_limits)
      .label(std::move(label))
      .trailing(el::text(std::move(unit)).font(kit.small).color(kit.palette.text_muted).mr(4))
      .width(112)
      .build(kit);
}

/// "Saved" only once the store has taken the limits; or why they were not. Either sits beside the
/// heading, where it moves nothing: a line under the limits would push the rules down, from under
/// the pointer that left the field for one of them.
std::optional<El> limits_outcome(const Access& access, const Kit& kit) {
  if (const auto& error = access.limits_error) {
    El words = note(kit, *error).color(kit.palette.danger.text).truncate().help(*error);
    return words.help_if_elided().key("limits-error").role("alert").min_w(0).shrink();
  }
  if (!access.saved_flash || !access.save_result || !*access.save_result) return std::nullopt;
  return badge(kit, "Saved", kit.palette.success, &icons::kCheck).key("limits-saved");
}

El limits_section(const App& app, const Kit& kit, const Policy& policy) {
  // Agents can't write to a file that can only be read, whatever the rule says.
  El schema_changes = weft_kit::Switch(policy.allow_ddl && !app.read_only)
                          .disabled(app.read_only)
                          .label("Allow schema changes")
                          .label_hidden()
                          .size(weft_kit::ControlSize::Small)
                          .on_press(&ops::toggle_schema_changes)
                          .build(kit);
  El settings = card(kit).key("limits");
  settings.child(setting_row(kit, "Allow schema changes",
                             "Creating, altering and dropping tables, wherever agents may write.",
                             schema_changes.key("allow-ddl")));
  settings.child(divider(kit));
  settings.child(setting_row(
      kit, "Row limit", "The most rows that one statement returns.",
      limit_field(app, kit, &Access::max_rows_edit, "Row limit", "rows").key("max-rows")));
  settings.child(divider(kit));
  settings.child(setting_row(
      kit, "Timeout", "A statement that runs longer is cancelled. 0 means no limit.",
      limit_field(app, kit, &Access::timeout_edit, "Timeout in seconds", "sec").key("timeout")));

  // The heading keeps its word; a long outcome is cut, and shows whole on hover.
  El title = el::text("Limits").font(kit.body_strong).color(kit.palette.text_base);
  El heading = el::row(el::column(std::move(title)).role("heading").label("Limits"), el::spacer(),
                       limits_outcome(app.access, kit));
  El section =
      el::column(heading.key("heading").w_full().gap(12).items_center(), std::move(settings));
  return section.key("limits-section").w_full().gap(10);
}

/// Outside the page, since the rule that failed may be far down it, and under it, where it moves
/// none of the rules: above, it would push the one just pressed from under the pointer.
std::optional<El> save_error(const Access& access, const Kit& kit) {
  if (!access.save_result || *access.save_result) return std::nullopt;
  El banner = error_banner(kit, "Couldn't save the change. The rules shown are the ones in force.",
                           access.save_result->error());
  return el::row(std::move(banner)).key("save-error").w_full().padding(12);
}

}  // namespace

El access_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  const ConnectionConfig& connection = *app.current_connection();
  const float width = ui.cx.layout_size("access").value_or(weft::Size{kPageWidth, 0}).width;
  const bool roomy = width >= kRoomyWidth;
  const float margin = roomy ? kPagePadding : 12;

  El settings = el::column(
      level_section(kit, connection, roomy, app.read_only),
      limits_section(app, kit, connection.policy),
      section_heading(kit, "Tables and columns",
                      "A table never gets more than the connection's level. A view is ruled by its "
                      "own row, not by the tables behind it: hide or mask there too."));
  settings.key("settings").padding(margin).pb(10).gap(24);

  // The list mounts only the rows in view, for which it must be the viewport's own child.
  El viewport =
      el::column(settings.w_full().max_w(kPageWidth),
                 table_rules(app, ui, roomy).w_full().max_w(kPageWidth).px(margin).pb(margin));
  viewport.key("page").w_full().grow().min_h(0).items_center().scroll_y().reveal_margin(16);
  El access = el::column(std::move(viewport), save_error(app.access, kit)).key("access");
  // The shell keys what the view returns by a name of its own, so the column whose width decides
  // the layout above lies inside it.
  return el::column(access.w_full().grow().min_h(0)).w_full().grow().min_h(0);
}

}  // namespace quillet::views
