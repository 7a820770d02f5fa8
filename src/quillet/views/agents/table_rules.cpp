/*
 * Draws a virtual list of table rules: a header, a row for each table in the schema and, under
 * each expanded table, a row for each of its columns. The entry function first deals with a schema
 * that is absent or empty, then flattens the rest into one shared object that the list's callbacks
 * read by index. That object works from copies of the schema and policy, so a choice picked in a
 * menu goes to the app through ops and shows once the view runs again. An open menu is found by
 * its name, a prefix plus the row's key, so the two must be put together alike wherever they are
 * used.
 */
#include "quillet/views/agents/table_rules.h"

#include <algorithm>
#include <memory>
#include <span>

#include <fmt/format.h>

#include "base/hash.h"
#include "quillet/ops/access.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/agents/access_levels.h"
#include "quillet/views/shared/choice.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"

namespace quillet::views {
namespace {

using quillet_policy::model::ColumnAccess;
using quillet_policy::model::MaskStyle;
using quillet_policy::model::TableRule;
using weft_kit::Select;

constexpr float kRowHeight = 36;
constexpr float kRuleWidth = 132;
constexpr float kMaskWidth = 100;
constexpr float kResultWidth = 116;

/// The header without a table, and a table's own row without a column.
struct Row {
  const TableInfo* table = nullptr;
  // Set only together with table, so code that finds a column may use the table without a check.
  const ColumnInfo* column = nullptr;
};

/// Without its dots, so that a dot can join the parts of a key.
std::string key_part(std::string_view name) {
  std::string part = data_key(name);
  // The replacement holds no dot itself, so the loop ends: a part "a.b" becomes "a%2Eb" and can't
  // be taken for a schema and a table.
  for (std::size_t dot; (dot = part.find('.')) != std::string::npos;) part.replace(dot, 1, "%2E");
  return part;
}

/// "public.users", or "public.users.email".
std::string row_key(Row row) {
  // The leading dot keeps this apart from a table named "header", whose key has none.
  if (!row.table) return ".header";
  const TableId& id = row.table->id;
  return (id.schema ? key_part(*id.schema) + "." : "") + key_part(id.name) +
         (row.column ? "." + key_part(row.column->name) : "");
}

/// "2 masked · 1 hidden".
std::string column_summary(const TableInfo& table, const TableRule* rule) {
  using enum ColumnAccess::Kind;
  if (!rule) return {};
  std::vector<std::string> parts;
  for (const auto& [kind, word] :
       {std::pair{Masked, "masked"}, {Hidden, "hidden"}, {ReadOnly, "read only"}}) {
    // Counts over the table's own columns and not the rule's entries, so a rule for a column that
    // the table doesn't have adds nothing.
    const auto count = std::ranges::count(table.columns, kind, [&](const ColumnInfo& column) {
      return rule->column_access(column.name).kind();
    });
    if (count > 0) parts.push_back(fmt::format("{} {}", count, word));
  }
  return fmt::format("{}", fmt::join(parts, " · "));
}

/// Builds the rows on demand, after the view has returned. Its copy of the schema keeps the tables
/// that they point to alive.
class RuleRows {
 public:
  RuleRows(const App& app, const Kit& kit, bool roomy)
      : kit_(kit), schema_(*app.schema), policy_(app.current_connection()->policy), roomy_(roomy) {
    // What agents get of a file that can only be read is reading, whatever the rules say.
    if (app.read_only) {
      // The minimum works as a cap because the levels ascend with what they permit: a higher one
      // drops to ReadOnly, and a lower one stays as it is.
      policy_.access = std::min(policy_.access, quillet_policy::model::AgentAccess::ReadOnly);
    }
    const auto& expanded = app.access.expanded_tables;
    // The header is always row 0, so there is a row even before the first table.
    rows_.emplace_back();
    for (const TableInfo& table : schema_.tables()) {
      rows_.push_back({&table});
      // The check for an empty set comes first to spare building a display name for every table
      // when none is expanded.
      if (expanded.empty() || !expanded.contains(table.id.display())) continue;
      for (const ColumnInfo& column : table.columns) rows_.push_back({&table, &column});
    }
  }

  std::span<const Row> rows() const { return rows_; }

  El build(const App& app, std::size_t index) const {
    const Row row = rows_[index];
    El line = !row.table ? header() : row.column ? column_row(app, row) : table_row(app, row);
    El box = el::column(line.w_full().gap(8).items_center()).w_full();
    // A divider closes each table's group and not each row. With the rows header, A, A.x, A.y, B,
    // it goes under the header, A.y and B. The test for the last row must come first, since it
    // keeps the next index within the rows.
    if (index + 1 == rows_.size() || !rows_[index + 1].column) box.child(divider(kit_));
    return box;
  }

  /// A menu floats above the window, so the view builds it and not its row.
  void build_open_menu(const App& app, weft_kit::Overlays& overlays) const {
    if (!app.open_select) return;
    // Looks through all the rows, since the one that owns the menu may be scrolled out of sight
    // and not built. The header never matches, because no select is named after its key, so the
    // selects below always get a table.
    for (const Row row : rows_) {
      const std::string key = row_key(row);
      if (app.open_select == "rule-" + key) {
        (row.column ? column_select(app, row) : table_select(app, row)).build(kit_, overlays);
      } else if (app.open_select == "mask-" + key) {
        mask_select(app, row).build(kit_, overlays);
      }
    }
  }

 private:
  ColumnAccess column_access(Row row) const {
    return policy_.column_access(row.table->id, row.column->name);
  }

  Select table_select(const App& app, Row row) const {
    using enum TableAccess;
    Choices<std::optional<TableAccess>> choices{{"Default", std::nullopt}};
    for (const TableAccess access : {Hidden, ReadOnly, AskForWrites, ReadWrite})
      choices.emplace_back(level_look(kit_, access).name, access);
    // A rule may exist without a level of its own. Then, as with no rule at all, "Default" is the
    // current choice.
    const TableRule* rule = policy_.rule(row.table->id);
    // The handler runs later, so it takes its own copy of the id rather than the row's pointer.
    return choice(app, "rule-" + row_key(row), std::move(choices),
                  rule ? rule->access : std::nullopt,
                  [id = row.table->id](App& later, std::optional<TableAccess> access) {
                    ops::set_table_access(later, id, access);
                  });
  }

  Select column_choice(const App& app, std::string prefix, Row row,
                       Choices<ColumnAccess> choices) const {
    // The rule and mask menus both read and write the column's whole access, so a pick in either
    // replaces what the other shows.
    return choice(app, prefix + row_key(row), std::move(choices), column_access(row),
                  [id = row.table->id, name = row.column->name](App& later, ColumnAccess access) {
                    ops::set_column_access(later, id, name, access);
                  });
  }

  Select column_select(const App& app, Row row) const {
    // Carries the present style into the "Masked" choice, so that picking it again on a column
    // masked with Hash keeps Hash. A column without a mask starts with Redact.
    const MaskStyle style = column_access(row).mask().value_or(MaskStyle::Redact);
    return column_choice(app, "rule-", row,
                         {{"Visible", ColumnAccess::visible()},
                          {"Read only", ColumnAccess::read_only()},
                          {"Masked", ColumnAccess::masked(style)},
                          {"Hidden", ColumnAccess::hidden()}});
  }

  Select mask_select(const App& app, Row row) const {
    return column_choice(app, "mask-", row,
                         {{"Redact", ColumnAccess::masked(MaskStyle::Redact)},
                          {"Last four", ColumnAccess::masked(MaskStyle::Last4)},
                          {"Hash", ColumnAccess::masked(MaskStyle::Hash)}});
  }

  /// A rule that was never set stays quiet, so that the others stand out.
  El rule_field(Select select, bool is_set, std::string label, float width = kRuleWidth) const {
    El field = select.framed().width(width).field(kit_).h(24).label(std::move(label));
    return is_set ? std::move(field) : field.dim(0.62f);
  }

  El level_badge(TableAccess access) const {
    const LevelLook look = level_look(kit_, access);
    return result_badge(std::string(look.name), look.tone, *look.icon);
  }

  /// Only the icon where there is no room for words.
  El result_badge(std::string words, const Tone& tone, const Icon& icon) const {
    if (roomy_) return badge(kit_, std::move(words), tone, &icon);
    // The words stay as the label and the help, so the level can still be read out or looked up.
    El mark = el::row(el::icon(icon, 12).color(tone.text)).role("status").label(words).help(words);
    return mark.size(22, 18).center().radius(kit_.radii.sm).fill(tone.soft);
  }

  El result_cell(El content) const {
    // The narrow width is that of the icon's mark.
    return el::row(std::move(content)).key("result").w(roomy_ ? kResultWidth : 22);
  }

  El header() const {
    const auto title = [&](const char* words) {
      return el::text(words).font(kit_.caption_strong).color(kit_.palette.text_muted);
    };
    return el::row(title("Table").grow().ml(4), title("Rule").w(kRuleWidth),
                   result_cell(title(roomy_ ? "Agents get" : "")))
        .h(26);
  }

  El table_row(const App& app, Row row) const {
    const weft_kit::Palette& colors = kit_.palette;
    const TableInfo& table = *row.table;
    const TableRule* rule = policy_.rule(table.id);
    // The level in force, which the badge shows, while the select shows only what the rule itself
    // sets. The two differ where the table is left at "Default".
    const TableAccess access = policy_.table_access_under(rule);
    const std::string name = table_name(schema_, table.id);
    const bool is_open = app.access.expanded_tables.contains(table.id.display());
    const bool is_view = table.kind == TableKind::View;

    El title = el::row().key("columns").h(28).px(4).gap(6).grow().min_w(0).items_center();
    title.child(el::icon(is_open ? icons::kChevronDown : icons::kChevronRight, 14)
                    .color(colors.icon_muted));
    if (roomy_)
      title.child(el::icon(is_view ? icons::kView : icons::kTable, 16).color(colors.icon_muted));
    title.child(el::text(name).font(kit_.body).truncate().help(name).help_if_elided().color(
        access == TableAccess::Hidden ? colors.text_muted : colors.text_base));
    if (is_view) title.child(badge(kit_, "View", neutral_tone(kit_)));
    if (roomy_) title.child(note(kit_, column_summary(table, rule)).truncate().ml(2));
    title.label("Columns of " + name).expanded(is_open).radius(kit_.radii.md);
    title.focusable().focus_ring(colors.border_focus, 1, 0);
    title.on_press([id = table.id.display()](App& later) { ops::toggle_table_rules(later, id); });

    // Only the title opens and closes the columns; the select lies outside it, so a press there
    // doesn't toggle the table. A table whose rule sets only columns still has its select dimmed.
    return el::row(kit_.interactive(std::move(title)),
                   rule_field(table_select(app, row), rule && rule->access, "Rule for " + name),
                   result_cell(level_badge(access)))
        .h(kRowHeight);
  }

  El column_result(Row row) const {
    const ColumnAccess access = column_access(row);
    const TableAccess table = policy_.table_access(row.table->id);
    // The order decides: a hidden table outweighs anything its columns say, so a masked column in
    // it reads as hidden.
    if (table == TableAccess::Hidden || access.is_hidden()) return level_badge(TableAccess::Hidden);
    if (const auto style = access.mask()) {
      // Shows the mask at work on a sample value instead of naming its style.
      return result_badge(quillet_policy::model::apply_mask(*style, "4000 1234", nullptr),
                          kit_.palette.success, icons::kMask);
    }
    // A writable column gets whatever its table gets, such as AskForWrites; any other gets
    // ReadOnly, even in a ReadWrite table.
    return level_badge(access.is_writable() ? table : TableAccess::ReadOnly);
  }

  El column_row(const App& app, Row row) const {
    const ColumnAccess access = column_access(row);
    // As the database names and types it, with what would hide in the words as its mark.
    const std::string name = ops::visible_text(row.column->name);
    // Starts the name under the table's name: padding 4, chevron 14, gap 6, icon 16 and gap 6 make
    // 46. Without the table icon and its gap, 24 remain. A change to the table's title must be
    // matched here.
    El title = el::row().pl(roomy_ ? 46 : 24).gap(8).grow().min_w(0).items_center();
    title.child(el::text(name)
                    .font(kit_.mono)
                    .color(kit_.palette.text_base)
                    .truncate()
                    .help(name)
                    .help_if_elided());
    if (roomy_) {
      title.child(note(kit_, ops::visible_text(row.column->data_type))
                      .color(kit_.palette.text_faint)
                      .truncate());
    }

    std::optional<El> mask;
    if (access.is_masked()) {
      mask = rule_field(mask_select(app, row), true, "Mask for " + name,
                        roomy_ ? kMaskWidth : kRuleWidth);
    }
    // A writable column counts as having no rule, so its field is dimmed.
    El rule = rule_field(column_select(app, row), !access.is_writable(), "Rule for " + name);
    // Stacked, two fields of 24 with a gap of 4 and padding of 4 above and below take 60, where
    // one takes 32. This is why a column's row has no fixed height.
    El fields = roomy_ ? el::row(std::move(mask), std::move(rule)).gap(8)
                       : el::column(std::move(rule), std::move(mask)).gap(4);
    return el::row(std::move(title), fields.key("fields"), result_cell(column_result(row))).py(4);
  }

  // Held by reference, so it must outlive the list's callbacks, which keep this object.
  const Kit& kit_;
  SchemaInfo schema_;
  Policy policy_;
  bool roomy_;
  std::vector<Row> rows_;
};

/// Changes whenever the rows' keys may.
std::uint64_t rows_version(const App& app) {
  base::FxHasher version;
  version.add(app.schema_generation).add(app.schema_loading);
  // The address stands for the table list, so that the names needn't be hashed. Neither the policy
  // nor the layout is added, since no key depends on them.
  version.add(reinterpret_cast<std::uintptr_t>(app.schema->tables().data()));
  for (const std::string& table : app.access.expanded_tables) version.add(table);
  return version.finish();
}

El in_place_of_rows(El content) {
  return el::column(std::move(content)).key("no-rules").min_h(168);
}

}  // namespace

El table_rules(const App& app, Ui ui, bool roomy) {
  const Kit& kit = ui.kit;
  // An error is shown only while there is no schema; tables already loaded stay on show.
  if (!app.schema) {
    return in_place_of_rows(app.schema_error
                                ? error_banner(kit, "Couldn't load the tables", *app.schema_error)
                                : loading_state(kit, "Loading tables…"));
  }
  if (app.schema->tables().empty()) {
    return in_place_of_rows(
        empty_state(kit, icons::kTable, "No tables", "This database has no tables yet."));
  }

  // Both callbacks share this one object, so a key and a row built for the same index always come
  // from the same rows.
  const auto rules = std::make_shared<const RuleRows>(app, kit, roomy);
  rules->build_open_menu(app, ui.overlays);
  El list = el::column().key("table-rules").role("list").label("Table rules");
  // The height of a table's row with its divider; the header and the columns' rows differ from it.
  list.growth().virtualize(kRowHeight + 1);
  list.virtual_rows({
      .count = rules->rows().size(),
      .key = [rules](const App&, std::size_t index) { return row_key(rules->rows()[index]); },
      .build = [rules](const App& later, std::size_t index) { return rules->build(later, index); },
  });
  return list.rows_version(rows_version(app));
}

}  // namespace quillet::views
