/*
 * Draws the page that shows whether the agent server runs, makes tokens, hands a new one over and
 * revokes old ones. Everything is read from App::agents: while `created` is set, a card with the
 * new secret stands between the form and the token list. Presses call functions in ops, except
 * that the copy buttons write `copied` themselves. That one field is shared by all of them, so the
 * last one pressed is the one that reads "Copied". The element keys matter as well, because
 * revoking a token moves the keyboard focus to a row or to the form by its key.
 */
#include "quillet/views/agents/agents_view.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "base/utf8.h"
#include "quillet/ops/agents.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/pieces.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/text_input.h"

namespace quillet::views {
namespace {

using state::Agents;
using weft_kit::Button;
using weft_kit::ButtonVariant;
using weft_kit::ControlSize;

/// How long a copied token stays on the clipboard, as the card tells.
constexpr int kSecretSeconds = 120;

El icon_tile(const Kit& kit, const Icon& icon, const Tone& tone) {
  El tile = el::row(el::icon(icon, 16).color(tone.text)).size(32, 32).center();
  return tile.radius(kit.radii.lg).fill(tone.soft);
}

/// A title over a quieter line, taking the free width of a row.
El two_lines(El title, El detail) {
  return el::column(std::move(title), std::move(detail)).grow().min_w(0);
}

El title_text(const Kit& kit, std::string title) {
  // The text takes its copy of the title first; only then is the title moved into the help.
  // Swapping the two would leave the text empty.
  El text = el::text(title).font(kit.body_strong).color(kit.palette.text_base).truncate();
  return text.help(std::move(title)).help_if_elided();
}

El copy_button(const Agents& agents, const Kit& kit, std::string key, std::string_view what,
               el::TxHandler copy) {
  // `copied` holds a single key, so pressing another copy button turns this one back to "Copy".
  // Two buttons with the same key would both read "Copied".
  const bool done = agents.copied == key;
  El button = Button(done ? "Copied" : "Copy")
                  .icon(done ? icons::kCheck : icons::kCopy)
                  .on_press([key, copy](weft::States states, Tx& tx) {
                    // The callback holds its own copy of `key`, since the key itself is moved away
                    // below. The mark is set after the copy has been requested.
                    copy(states, tx);
                    states.find<App>()->agents.copied = key;
                  })
                  .build(kit);
  // The label keeps naming what is copied even while the button reads "Copied", and the fixed
  // width keeps the change of words from shifting the row.
  return button.key(std::move(key)).label(fmt::format("Copy {}", what)).w(80).justify_center();
}

El server_card(const Agents& agents, const Kit& kit) {
  // The first state that fits wins: an error of the server, then a failed token check on a server
  // that has an address, then running or starting. A failed check without an address still shows
  // "Starting". Each outcome has the key "server".
  const auto& [url, error] = agents.mcp_status;
  if (error) return error_banner(kit, "The agent server isn't running", *error).key("server");
  if (url && agents.token_check_failure) {
    return error_banner(kit, "Agents are refused: their tokens can't be checked",
                        *agents.token_check_failure)
        .key("server");
  }

  const Tone tone = url ? kit.palette.success : neutral_tone(kit);
  El title = el::row(title_text(kit, "MCP server"), badge(kit, url ? "Running" : "Starting", tone));
  El address = el::text(url.value_or("")).font(kit.mono).color(kit.palette.text_muted).truncate();
  address.selectable().selection_color(kit.selection());
  if (url) address.help(*url).help_if_elided();

  El server = card(kit).key("server").flex_row().padding(12).gap(12).items_center();
  server.child(icon_tile(kit, icons::kPlug, tone));
  server.child(two_lines(title.gap(8).items_center(), std::move(address)));
  // Without an address there is nothing to copy, so the button is left out until the server has
  // one.
  if (!url) return server;
  return server.child(copy_button(agents, kit, "copy-url", "the address",
                                  [url = *url](App&, Tx& tx) { tx.copy(url); }));
}

El token_form(const Agents& agents, const Kit& kit) {
  // Computed once for both uses: a taken name disables the button and brings up the note below the
  // form.
  const bool taken = ops::token_name_taken(agents, agents.token_name.text());
  El name = weft_kit::TextInput(agents.token_name)
                .on_edit([](App& app) { return &app.agents.token_name; })
                .on_submit(&ops::create_token)
                .placeholder("Agent name, such as claude-code")
                .label("Token name")
                .width(std::nullopt)
                .build(kit);
  // The name is trimmed for the test, so a field with only spaces counts as empty and leaves the
  // button disabled.
  El create = Button("Create token")
                  .variant(ButtonVariant::Submit)
                  .size(ControlSize::Large)
                  .disabled(base::utf8::trim(agents.token_name.text()).empty() || taken)
                  .on_press(&ops::create_token)
                  .build(kit);
  // It turns usable in the keystroke's own commit, which applies at once.
  create.key("create-token").declare_motion(weft::el::declared::appear);
  // The row carries the key "token-form" with or without the note, and after_revoke relies on that
  // name to bring the focus here.
  El form = el::row(el::row(name.key("token-name")).grow().min_w(0), std::move(create))
                .key("token-form")
                .w_full()
                .gap(8)
                .items_center();
  if (!taken) return form;
  El why = note(kit,
                "Another token has this name: give this one a name of its own, so that "
                "approvals and activity tell the agents apart.")
               .key("token-name-taken")
               .role("status")
               .w_full()
               .color(kit.palette.danger.text);
  return el::column(std::move(form), std::move(why)).w_full().gap(6);
}

/// Kept out of the text caches and of selections, so that it leaves only as an expiring copy.
El secret_block(const Kit& kit, const std::string& secret) {
  // The text may break at any character, as a long secret can run on without a space and would
  // otherwise leave the block.
  El text = el::text(secret).secret(/*revealed=*/true).font(kit.mono).w_full().wrap_anywhere();
  El block = el::column(text.color(kit.palette.text_base)).key("secret").w_full().px(10).py(8);
  return block.radius(kit.radii.md).fill(kit.palette.layer_02);
}

/// One way to hand the new token to an agent.
struct Snippet {
  // Serves as the button's element key and as the value kept in `copied`, so it must differ from
  // those of the other copy buttons on the page.
  std::string copy_key;
  std::string title;
  std::string text;
  // Governs only the text under the header; the copy button is there either way.
  bool shown = true;
  // Given only for a snippet that can be folded; the others are shown at all times.
  std::optional<El> toggle = {};
};

El snippet_block(const Agents& agents, const Kit& kit, Snippet snippet) {
  El title = el::text(snippet.title).font(kit.small_strong).color(kit.palette.text_muted);
  // The handler takes its own copy of the text, as the snippet is still needed below and is gone
  // by the time of a press. copy_secret also gets the time limit, unlike the plain copy of the
  // server's address.
  El copy =
      copy_button(agents, kit, snippet.copy_key, snippet.title,
                  [text = snippet.text](App&, Tx& tx) { tx.copy_secret(text, kSecretSeconds); });
  El header = el::row(title.truncate(), el::spacer(), std::move(snippet.toggle), std::move(copy));
  El block = el::column(header.w_full().gap(6).items_center()).w_full().gap(6);
  // A folded secret isn't merely covered: no element is made for it.
  if (snippet.shown) block.child(secret_block(kit, snippet.text));
  return block;
}

// The label names what a press will do, while the expanded flag tells the present state: "Hide"
// goes with expanded.
El json_toggle(const Agents& agents, const Kit& kit) {
  return Button(agents.show_json ? "Hide" : "Show")
      .variant(ButtonVariant::GhostMuted)
      .on_press(ops::toggle_client_json)
      .build(kit)
      // As wide for either label, so that its press leaves it where it was.
      .w(64)
      .justify_center()
      .key("show-json")
      .expanded(agents.show_json);
}

El created_card(const Agents& agents, const Kit& kit) {
  // Needs `created` to be set; agents_view checks that before it calls this.
  const auto& [record, secret] = *agents.created;
  El done = Button("Done").on_press(ops::dismiss_created_token).build(kit);
  // The "2 min." is written out by hand and has to agree with kSecretSeconds, whose 120 seconds
  // are what the copies use.
  El words = two_lines(title_text(kit, "Token for " + ops::visible_line(record.name)),
                       note(kit, "Shown once. Copy it now; the clipboard clears after 2 min."));
  El header = el::row(icon_tile(kit, icons::kKey, kit.palette.warning), std::move(words),
                      done.key("token-done").w(80).justify_center());

  El snippets = el::column().key("snippets").w_full().padding(12).gap(12);
  snippets.child(snippet_block(agents, kit, {"copy-token", "Token", secret}));
  // The ready-made command and JSON are optional; without them the card offers the bare token
  // alone.
  if (const auto& client = agents.snippets) {
    snippets.child(
        snippet_block(agents, kit, {"copy-command", "Claude Code command", client->command}));
    // All the snippets but this one keep the defaults of Snippet. Here `show_json` decides whether
    // the text is shown, and the toggle changes it.
    snippets.child(snippet_block(agents, kit,
                                 {"copy-json", ".mcp.json for Cursor, Codex and others",
                                  client->json, agents.show_json, json_toggle(agents, kit)}));
  }
  El box = card(kit).key("created-token").border(kit.palette.warning.border);
  return box.child(header.key("header").w_full().padding(12).gap(12).items_center())
      .child(divider(kit))
      .child(std::move(snippets));
}

/// Where the keyboard goes when a token's Revoke button goes: to the next row that can still be
/// revoked, else the one before it, else the form that makes tokens.
std::string after_revoke(const std::vector<AgentToken>& tokens, const AgentToken& token) {
  // The token must be one of `tokens`: if it weren't found, `at + 1` would step past the end. With
  // rows A, B and C, where B is revoked, revoking A leads to C and revoking C leads to A. If A is
  // the only live one, the result is "token-form". An id returned here is the key that token_row
  // gives its row.
  const auto at = std::ranges::find(tokens, token.id, &AgentToken::id);
  const auto live = [](const AgentToken& each) { return !each.revoked; };
  if (const auto next = std::find_if(at + 1, tokens.end(), live); next != tokens.end())
    return next->id.text();
  // A reverse iterator made from `at` starts at the row before it, so the token itself is never
  // found. For the first row it equals rend() at once, and the form is chosen.
  const auto before = std::find_if(std::make_reverse_iterator(at), tokens.rend(), live);
  return before != tokens.rend() ? before->id.text() : "token-form";
}

El token_row(const Kit& kit, const AgentToken& token, const state::AgeTexts& ages,
             base::UtcTime now, std::string after_revoke) {
  const weft_kit::Palette& colors = kit.palette;
  // The name is made visible once and then used for the row's label, the title and the button's
  // label alike.
  const std::string name = ops::visible_line(token.name);
  El row = el::row().key(token.id.text()).role("listitem").label(name);
  row.w_full().h(44).px(12).gap(10).items_center();
  row.child(
      el::icon(icons::kAgent, 16).color(token.revoked ? colors.icon_faint : colors.icon_base));
  row.child(title_text(kit, name).color(token.revoked ? colors.text_muted : colors.text_base));
  // One line that keeps its width: the name beside it is what gives way.
  El age = live_age(ages, token.id, "Created ", token.created_at, now).font(kit.small);
  row.child(age.color(colors.text_muted)).child(el::spacer());
  // A revoked row ends here, with a badge in place of the button. Its slot is 80 wide like the
  // button's, so the right edge lines up from row to row.
  if (token.revoked) {
    return row.child(el::row(badge(kit, "Revoked", neutral_tone(kit))).w(80).justify_center());
  }
  // The press carries the id, not a reference to the token, because the list may have changed by
  // then.
  El revoke = Button("Revoke")
                  .variant(ButtonVariant::Danger)
                  .help("Ends this agent's access for good")
                  .on_press([id = token.id](App& app) { ops::revoke_token(app, id); })
                  .build(kit);
  // The name in the label tells one row's button from another's when only the label is read out.
  revoke.key("revoke").label("Revoke " + name).focus_return(std::move(after_revoke));
  return row.child(revoke.w(80).justify_center());
}

El token_list(const Agents& agents, const Kit& kit, base::UtcTime now) {
  El list = card(kit).key("tokens").role("list").label("Tokens");
  if (agents.tokens.empty()) {
    return list.h(168).child(empty_state(kit, icons::kKey, "No tokens yet",
                                         "No agent can connect until you create one."));
  }
  for (const AgentToken& token : agents.tokens) {
    // Compares addresses to find the first row, which gets no divider above it. This works only
    // because the loop takes each token by reference; a copy would never match.
    if (&token != &agents.tokens.front()) list.child(divider(kit));
    // The focus target is worked out for each row from the list as it is now, and the row passes
    // it on only if it has a Revoke button.
    list.child(token_row(kit, token, agents.ages, now, after_revoke(agents.tokens, token)));
  }
  return list;
}

El section(std::string key, El heading) {
  return el::column(std::move(heading)).key(std::move(key)).w_full().gap(10);
}

}  // namespace

El agents_view(const App& app, Ui ui) {
  const Kit& kit = ui.kit;
  const Agents& agents = app.agents;

  El server = section("server-section",
                      section_heading(kit, "Agent server",
                                      "Agents on this computer reach your databases through it, "
                                      "under each connection's access rules."));
  El connect = section("connect-section",
                       section_heading(kit, "Connect an agent",
                                       "Give each agent a token of its own. Its name is the one "
                                       "you see in approvals and activity."));
  connect.child(token_form(agents, kit));
  // created_card dereferences `created`, so this test has to stay in front of it.
  if (agents.created) connect.child(created_card(agents, kit));
  El tokens = section("tokens-section", section_heading(kit, "Tokens"));

  // The wall clock is read once for the whole list, so that all ages are measured from the same
  // moment.
  return page(el::column(server.child(server_card(agents, kit)), std::move(connect),
                         tokens.child(token_list(agents, kit, app.clock.wall())))
                  .key("agents")
                  .gap(24));
}

}  // namespace quillet::views
