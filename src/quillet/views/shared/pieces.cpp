/*
 * Builds the small elements that the views share, from dividers and badges to error banners, code
 * blocks and whole pages. An element is made fresh from the arguments, with its colours and fonts
 * taken from the kit, and handed back for the caller to place, key or restyle. Bigger pieces are
 * made from smaller ones, as `env_badge` goes through `env_tone` to `badge`. A text that is drawn
 * gets moved into its element, so a label or key made from the same text has to be set first.
 */
#include "quillet/views/shared/pieces.h"

#include <utility>

#include "quillet/ops/ages.h"
#include "quillet/ops/keys.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/icons.h"
#include "quillet/views/shared/wording.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/controls/spinner.h"
#include "weft_kit/syntax/highlighter.h"

namespace quillet::views {

El divider(const Kit& kit) {
  return el::row().w_full().h(1).fill(kit.palette.border_muted);
}

El note(const Kit& kit, std::string text) {
  return el::text(std::move(text)).font(kit.small).color(kit.palette.text_muted).wrap_anywhere();
}

El labelled_field(const Kit& kit, std::string label, El control, std::string hint) {
  // The key is derived from the label, so two fields with the same label in one parent would get
  // the same key. It is taken before the next line moves the label away.
  El field = el::column().key(data_key(label)).gap(4).min_w(0);
  field.child(el::text(std::move(label)).font(kit.small_strong).color(kit.palette.text_muted));
  field.child(std::move(control));
  if (!hint.empty()) field.child(note(kit, std::move(hint)).key("hint"));
  return field;
}

Tone neutral_tone(const Kit& kit) {
  const weft_kit::Palette& colors = kit.palette;
  return {colors.layer_03, colors.icon_muted, colors.border_base, colors.text_muted};
}

Tone env_tone(const Kit& kit, EnvTag env) {
  switch (env) {
    case EnvTag::Local: return neutral_tone(kit);
    case EnvTag::Development: return kit.palette.info;
    case EnvTag::Staging: return kit.palette.warning;
    case EnvTag::Production: return kit.palette.danger;
  }
  std::unreachable();
}

// Reads just `soft` and `text` of the tone, so a caller with its own colours needs to set no
// others. `icon` may be null, and then the pill holds the text alone.
El badge(const Kit& kit, std::string text, const Tone& tone, const Icon* icon) {
  El pill = el::row().role("status").label(text).h(18).px(6).gap(4).items_center();
  if (icon) pill.child(el::icon(*icon, 12).color(tone.text));
  pill.child(el::text(std::move(text)).font(kit.caption_strong).color(tone.text));
  return pill.radius(kit.radii.sm).fill(tone.soft);
}

El env_badge(const Kit& kit, EnvTag env) {
  Tone tone = env_tone(kit, env);
  // `badge` fills with `soft`, so the solid colour goes into that slot, and the text takes
  // `bg_base` to stand out on it. The new tone is built in full before it replaces the old one, so
  // `tone.solid` is still the one from `env_tone`.
  if (env == EnvTag::Production) tone = {.soft = tone.solid, .text = kit.palette.bg_base};
  return badge(kit, std::string(env_name(env)), tone).key("env");
}

const Icon& engine_icon(Dialect dialect) {
  switch (dialect) {
    case Dialect::Postgres: return icons::kDatabase;
    case Dialect::MySql: return icons::kServer;
    case Dialect::Sqlite: return icons::kFile;
  }
  std::unreachable();
}

El empty_state(const Kit& kit, const Icon& icon, std::string title, std::string detail,
               std::optional<El> action) {
  const weft_kit::Palette& colors = kit.palette;
  El state = el::column().key("empty").role("status").label(title);
  state.grow().min_h(0).w_full().center().padding(24).gap(2).clip();
  El tile = el::row(el::icon(icon, 20).color(colors.icon_muted)).size(40, 40).center();
  state.child(tile.mb(10).radius(kit.radii.xl).fill(colors.layer_02));
  state.child(el::text(std::move(title)).font(kit.body_strong).color(colors.text_base));
  if (!detail.empty())
    state.child(note(kit, std::move(detail)).w_full().max_w(360).align(el::Align::Center));
  if (action) state.child(action->mt(14));
  return state;
}

El loading_state(const Kit& kit, std::string text) {
  El state = el::row().key("loading").role("status").label(text);
  state.grow().min_h(0).w_full().center().padding(24).gap(8);
  state.child(weft_kit::Spinner(14).color(kit.palette.icon_muted).build(kit));
  return state.child(
      el::text(std::move(text)).font(kit.body).color(kit.palette.text_muted).truncate());
}

namespace {

// Shared by the layout in `error_banner` and the sum in `error_banner_height`, which have to
// agree.
constexpr float kBannerPadding = 10;
constexpr float kBannerGap = 2;

float message_height(const Kit& kit, int lines) {
  return static_cast<float>(lines) * kit.mono.resolved_line_height();
}

}  // namespace

// Adds the padding above and below, one title line, the gap and the message lines. With a title
// line of 20 and message lines of 18, two lines come to 2 * 10 + 20 + 2 + 36 = 78. The title is
// counted as one line, so one that wraps makes the banner taller than this.
float error_banner_height(const Kit& kit, int lines) {
  return 2 * kBannerPadding + kit.body_strong.resolved_line_height() + kBannerGap +
         message_height(kit, lines);
}

El error_banner(const Kit& kit, std::string title, std::string message, int lines) {
  const Tone& tone = kit.palette.danger;
  // The handler keeps its own copy of the message, since a press comes after this call has
  // returned.
  El copy = weft_kit::IconButton(icons::kCopy)
                .label("Copy the error")
                .help("Copy the error")
                .on_press([message](App& app, Tx& tx) {
                  ops::copy_and_tell(app, tx, message, "Error copied");
                })
                .build(kit);
  // The copy takes the message as it came; the window shows what would hide in it.
  std::string shown = ops::visible_text(message);
  El banner = el::row().key("error").role("alert").label(title + ": " + shown);

  El words = el::text(std::move(shown)).key("message").font(kit.mono).wrap_anywhere();
  words.w_full().color(kit.palette.text_base).selectable().selection_color(kit.selection());
  El column = el::column().key("lines").grow().min_w(0).gap(kBannerGap);
  column.child(el::text(std::move(title)).font(kit.body_strong).color(tone.text).wrap_anywhere());
  column.child(el::column(std::move(words))
                   .key("words")
                   .w_full()
                   .max_h(message_height(kit, lines))
                   .scroll_y()
                   // Says that more lies below, where only the copy button had it all.
                   .scroll_fade(12));

  banner.w_full().px(12).py(kBannerPadding).gap(8).items_start();
  banner.radius(kit.radii.lg).fill(tone.soft).border(tone.border);
  banner.child(el::icon(icons::kError, 16).color(tone.text).mt(2));
  return banner.child(std::move(column)).child(copy.key("copy-error"));
}

El code_block(const Kit& kit, std::string_view language, std::string code,
              std::vector<weft::TextHighlight> marks) {
  namespace syntax = weft_kit::syntax;
  // The spans are worked out while `code` still holds the text, since the next line moves it away.
  // They go by positions in this exact text, so it must not be altered in between.
  auto spans = syntax::SyntaxTheme::from_kit(kit).spans(*syntax::highlight(language, code));
  El text = el::rich(std::move(code), std::move(spans)).key("text").font(kit.mono).w_full();
  text.color(kit.palette.text_base).wrap_anywhere().selectable().selection_color(kit.selection());
  if (!marks.empty()) text.highlights(std::move(marks));
  El block = el::column(std::move(text)).key("code").w_full().px(10).py(8);
  return block.radius(kit.radii.md).fill(kit.palette.layer_02);
}

El card(const Kit& kit) {
  El box = el::column().w_full().radius(kit.radii.lg);
  return box.fill(kit.palette.bg_base).border(kit.palette.border_base);
}

El section_heading(const Kit& kit, std::string title, std::string detail) {
  El heading = el::column().w_full().role("heading").label(title);
  heading.child(el::text(std::move(title)).font(kit.body_strong).color(kit.palette.text_base));
  if (!detail.empty()) heading.child(note(kit, std::move(detail)));
  return heading;
}

std::string shown_view(const App& app) {
  switch (app.view) {
    case state::View::Activity: return "activity-view";
    case state::View::Agents: return "agents";
    case state::View::Data:
      // A table gives its name only while its info is open; without it, the Data view falls
      // through to the same key as the views not named here.
      if (app.open_table_info()) return app.grid.table_state.name;
      [[fallthrough]];
    default: return "connection-view";
  }
}

El page(El content) {
  El viewport = el::column(content.w_full().max_w(808).padding(24)).key("page");
  return viewport.grow().min_h(0).w_full().items_center().scroll_y().reveal_margin(16);
}

El control_bar() {
  return el::row().w_full().h(40).px(8).gap(6).items_center();
}

El live_age(const state::AgeTexts& ages, const base::Uuid& id, std::string_view before,
            base::UtcTime then, base::UtcTime now) {
  // `before` is not put in front of a text found in `ages`, so whoever fills `ages` has to include
  // any lead-in. The fallback joins it with nothing in between, so it brings its own trailing
  // space.
  if (const auto told = ages.find(id); told != ages.end()) return el::live_text(told->second);
  return el::text(std::string(before) + ops::age_text(then, now));
}

}  // namespace quillet::views
