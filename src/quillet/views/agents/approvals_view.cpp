#include "quillet/views/agents/approvals_view.h"

#include <algorithm>
#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include <fmt/chrono.h>
#include <fmt/core.h>

#include "base/hash.h"
#include "base/utf8.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/ages.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/visible_sql.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"

namespace quillet::views {
namespace {

using quillet_policy::verdict::PlannedStatement;
using quillet_policy::verdict::StatementKind;
using weft_kit::Button;
using weft_kit::ButtonVariant;
using weft_kit::ControlSize;
using Statements = std::span<const PlannedStatement>;

// How much a card shows until it is expanded.
constexpr std::size_t kShortStatements = 3;
constexpr std::size_t kShortCharacters = 280;
constexpr std::size_t kShortLines = 6;
constexpr float kToggleWidth = 92;
/// How many of a statement's words tell its card's answers apart.
constexpr std::size_t kDescribedWords = 6;

std::string_view shortened(std::string_view sql) {
  sql = base::utf8::prefix(sql, kShortCharacters);
  std::size_t lines = 0;
  for (std::size_t i = 0; i < sql.size(); ++i) {
    if (sql[i] == '\n' && ++lines == kShortLines) return sql.substr(0, i);
  }
  return sql;
}

/// What the short form leaves out, such as "2 more statements"; empty if it is the whole.
std::string left_out(Statements statements) {
  const std::size_t shown = std::min(statements.size(), kShortStatements);
  std::size_t characters = 0;
  for (const PlannedStatement& statement : statements.first(shown)) {
    const std::string_view sql = statement.sql;
    characters += base::utf8::count(sql.substr(shortened(sql).size()));
  }
  std::string words = characters > 0 ? count_text(characters, "more character") : "";
  if (shown == statements.size()) return words;
  return count_text(statements.size() - shown, "more statement") +
         (words.empty() ? "" : " and " + words);
}

/// Each kind of write once, so that none can hide in the part that is left out.
El kind_badges(const Kit& kit, Statements statements) {
  const weft_kit::Palette& colors = kit.palette;
  const struct {
    StatementKind kind;
    const char* name;
    Tone tone;
  } writes[] = {{StatementKind::SchemaChange, "Schema change", colors.danger},
                {StatementKind::Delete, "Delete", colors.danger},
                {StatementKind::Update, "Update", colors.warning},
                {StatementKind::Insert, "Insert", colors.info}};

  El badges = el::row().key("kinds").w_full().flex_wrap().gap(4).items_center();
  for (const auto& [kind, name, tone] : writes) {
    if (std::ranges::count(statements, kind, &PlannedStatement::kind) > 0)
      badges.child(badge(kit, name, tone));
  }
  if (statements.size() > 1)
    badges.child(badge(kit, count_text(statements.size(), "statement"), neutral_tone(kit)));
  return badges;
}

El statement_blocks(const Kit& kit, Statements statements, bool in_full) {
  if (!in_full) statements = statements.first(std::min(statements.size(), kShortStatements));
  El blocks = el::column().key("statements").w_full().gap(4);
  for (std::size_t i = 0; i < statements.size(); ++i) {
    const std::string& sql = statements[i].sql;
    std::string shown(in_full ? sql : shortened(sql));
    if (shown.size() < sql.size()) shown += " …";
    blocks.child(visible_sql(kit, shown).key(fmt::format("statement{}", i)));
  }
  return blocks;
}

std::optional<El> expander(const Kit& kit, const ApprovalRequest& request, bool in_full) {
  const std::string missing = left_out(request.plan.statements);
  if (missing.empty()) return std::nullopt;
  El words = note(kit, in_full ? "Shown in full" : "Shortened: " + missing).grow().min_w(0);
  if (!in_full) words.color(kit.palette.warning.text);
  // As wide for either label, and at the top of words that may take two lines, so that its press
  // leaves it where it was.
  El toggle = Button(in_full ? "Show less" : "Show all")
                  .variant(ButtonVariant::Ghost)
                  .on_press([id = request.id](App& app) { ops::toggle_request(app, id); })
                  .build(kit)
                  .w(kToggleWidth)
                  .justify_center()
                  .self_start();
  return el::row(std::move(words), toggle.key("expand").expanded(in_full))
      .key("shortened")
      .w_full()
      .gap(8)
      .items_center();
}

/// The plan and never the agent's own text, whose comments could pass for what will run. What
/// the expander opens or closes lies below it, so that it stays under the pointer that pressed it.
El what_will_run(const Kit& kit, const ApprovalRequest& request, bool in_full) {
  // A plan may be long, and most views that show the panel change nothing in it.
  return el::memo("plan-" + request.id.text(), base::fx_hash(in_full, kit.dark), [&] {
    return el::column(expander(kit, request, in_full),
                      statement_blocks(kit, request.plan.statements, in_full))
        .key("plan")
        .w_full()
        .gap(4);
  });
}

std::string asked_ago(const App& app, const ApprovalRequest& request) {
  return ops::spoken_age_text(request.asked_at, app.clock.wall());
}

/// Which write a card's answers answer, where every card's buttons bear the same words: its first
/// statement's opening words and how long ago it asked.
std::string which_write(const App& app, const ApprovalRequest& request) {
  std::string words;
  std::size_t count = 0;
  const std::string sql =
      request.plan.statements.empty() ? std::string() : request.plan.statements.front().sql;
  for (std::string_view rest = sql; !rest.empty();) {
    const std::size_t start = rest.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    const std::size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
    if (count++ == kDescribedWords) {
      words += " …";
      break;
    }
    if (!words.empty()) words += ' ';
    words += rest.substr(0, end);
    rest.remove_prefix(end);
  }
  return fmt::format("{}, asked {}", ops::visible_line(words), asked_ago(app, request));
}

El who_and_where(const App& app, const Kit& kit, const ApprovalRequest& request) {
  const weft_kit::Palette& colors = kit.palette;
  const auto line = [&](const Icon& icon, const std::string& name, const weft::TextStyle& style) {
    const std::string shown = ops::visible_line(name);
    El words = el::text(shown).font(style).color(colors.text_base).truncate();
    return el::row(el::icon(icon, 16).color(colors.icon_muted), words.help(shown).help_if_elided())
        .w_full()
        .gap(6)
        .items_center();
  };
  const ConnectionConfig* connection = app.connection(request.connection);

  El who = line(icons::kAgent, request.agent, kit.body_strong).key("agent").child(el::spacer());
  // Read out by the minute, rather than by the age that ticks on every second.
  who.child(live_age(app.approvals.ages, request.id, {}, request.asked_at, app.clock.wall())
                .label("Asked " + asked_ago(app, request))
                .key("age")
                .font(kit.small)
                .color(colors.text_muted));
  El where = line(connection ? engine_icon(connection->dialect) : icons::kDatabase,
                  request.connection_name, kit.body);
  if (connection) where.child(env_badge(kit, connection->env));
  return el::column(std::move(who), where.key("connection")).key("asker").w_full().gap(2);
}

El explanation(const App& app, const Kit& kit, const ApprovalRequest& request) {
  El lines = el::column().key("explanation").w_full().gap(2);
  for (const std::string& line : request.explanation) {
    // The first line says why it waits; the others, which matter more, what it does.
    const bool is_effect = &line != &request.explanation.front();
    lines.child(note(kit, ops::VisibleText(line).text).w_full().when(is_effect, [&](El& words) {
      words.font(kit.small_strong).color(kit.palette.text_base);
    }));
  }
  // Last, where it moves none of the lines above.
  if (!app.connection(request.connection)) {
    lines.child(note(kit, "This connection has been deleted, so the write can't run.")
                    .key("connection-gone")
                    .w_full()
                    .font(kit.small_strong)
                    .color(kit.palette.danger.text));
  } else if (const auto changed = app.approvals.rules_changed_shown.find(request.connection);
             changed != app.approvals.rules_changed_shown.end() &&
             request.asked_at < changed->second) {
    // What the card says of the rules may no longer hold; Allow checks the write again first.
    lines.child(note(kit,
                     "You have changed this connection's rules since it asked: Allow checks "
                     "the write against them again before it runs.")
                    .key("rules-changed")
                    .w_full()
                    .font(kit.small_strong)
                    .color(kit.palette.warning.text));
  }
  return lines;
}

El answers(const App& app, const Kit& kit, const ApprovalRequest& request) {
  // A write to a connection that has since been deleted can only be turned down.
  const bool gone = !app.connection(request.connection);
  const auto answer = [&](std::string label, ButtonVariant variant, bool allow) {
    return Button(std::move(label))
        .variant(variant)
        .size(ControlSize::Large)
        .disabled(app.approvals.settling.contains(request.id) || (allow && gone))
        .help(which_write(app, request))
        .on_press([id = request.id, allow](App& app) {
          // The cards may have changed since this button was drawn.
          if (!app.approvals.settling.contains(id)) ops::decide(app, id, allow);
        })
        .build(kit)
        .min_w(72)
        .justify_center();
  };
  El footer = el::row(kind_badges(kit, request.plan.statements).grow().min_w(0).shrink(),
                      answer("Deny", ButtonVariant::Neutral, false).key("deny"),
                      answer("Allow", ButtonVariant::Submit, true).key("allow"));
  return footer.key("answers").w_full().gap(8).items_end();
}

/// Where the keyboard goes once the card at `index` is answered: to the card after it, else the one
/// before it, else back to the view beside the pane.
std::string after_answer(const App& app, std::size_t index) {
  const std::vector<ApprovalRequest>& requests = app.approvals.requests;
  if (index + 1 < requests.size()) return requests[index + 1].id.text();
  return index > 0 ? requests[index - 1].id.text() : shown_view(app);
}

/// The card takes the keyboard itself, since its answers can't be pressed while it settles, and
/// it is read out as who asks to write where.
El request_card(const App& app, const Kit& kit, const ApprovalRequest& request, std::string after) {
  El box = card(kit).key(request.id.text()).role("listitem").padding(12).gap(10);
  box.label(fmt::format("{} asks to write to {}", request.agent, request.connection_name));
  box.focusable().focus_ring(kit.palette.border_focus, 2, 2).focus_return(std::move(after));
  return box.child(who_and_where(app, kit, request))
      .child(explanation(app, kit, request))
      .child(what_will_run(kit, request, app.approvals.expanded.contains(request.id)))
      .child(answers(app, kit, request));
}

El header(const App& app, const Kit& kit) {
  El bar = control_bar().key("header").px(16).gap(8);
  bar.child(el::text("Approvals").font(kit.body_strong).color(kit.palette.text_base));
  const std::size_t waiting = app.approvals.requests.size();
  if (waiting == 0) return bar;
  return bar.child(badge(kit, grouped(waiting) + " waiting", kit.palette.warning));
}

}  // namespace

El approvals_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  El panel = el::column(header(app, kit), divider(kit)).key("approvals").role("region");
  panel.label("Approvals").w_full().h_full();
  if (app.approvals.requests.empty()) {
    return panel.child(empty_state(kit, icons::kShieldCheck, "Nothing is waiting",
                                   "When an agent's write needs your approval, it waits here."));
  }
  // Where the pointer is, so that no card grows under it.
  panel.on_hover_change([](App& app, bool inside) { app.approvals.pointer_in_pane = inside; });
  panel.on_pointer_move([](App& app, const weft::el::PointerEvent&) {
    app.approvals.pointer_moved_at = app.clock.now();
  });
  El cards = el::column().key("cards").role("list").label("Waiting writes");
  const std::vector<ApprovalRequest>& requests = app.approvals.requests;
  for (std::size_t i = 0; i < requests.size(); ++i)
    cards.child(request_card(app, kit, requests[i], after_answer(app, i)));
  cards.w_full().padding(12).gap(12);
  El viewport = el::column(std::move(cards)).key("viewport").w_full().grow().min_h(0);
  return panel.child(viewport.scroll_y().reveal_margin(12));
}

}  // namespace quillet::views
