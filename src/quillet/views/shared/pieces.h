// The small pieces that all views are made of.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// One point thick, across its column.
El divider(const Kit& kit);
/// A quiet explanation that wraps.
El note(const Kit& kit, std::string text);
/// A control under its label, and over its hint if it has one.
El labelled_field(const Kit& kit, std::string label, El control, std::string hint = {});

/// For a badge or a banner that reports no status.
Tone neutral_tone(const Kit& kit);
Tone env_tone(const Kit& kit, EnvTag env);
El badge(const Kit& kit, std::string text, const Tone& tone, const Icon* icon = nullptr);
/// Production is the only badge with a solid fill.
El env_badge(const Kit& kit, EnvTag env);
const Icon& engine_icon(Dialect dialect);

/// These two fill the room that is left in their column.
El empty_state(const Kit& kit, const Icon& icon, std::string title, std::string detail,
               std::optional<El> action = {});
El loading_state(const Kit& kit, std::string text);

/// An error in the database's own words, which can be selected, or copied with the button keyed
/// "copy-error". One longer than `lines` lines scrolls.
El error_banner(const Kit& kit, std::string title, std::string message, int lines = 6);
/// The height of an error banner whose message takes `lines` lines.
float error_banner_height(const Kit& kit, int lines);

/// Selectable, wrapping monospace text in a box. `language` is "sql", "json", "shell" or empty.
El code_block(const Kit& kit, std::string_view language, std::string code,
              std::vector<weft::TextHighlight> marks = {});

/// A bordered column, without padding.
El card(const Kit& kit);
/// A heading inside a page, with an optional line under it.
El section_heading(const Kit& kit, std::string title, std::string detail = {});
/// The key of where the person works beside the panes: the grid of an open table, else the view.
std::string shown_view(const App& app);
/// A scrolling page of settings: `content` in a centred column of comfortable width.
El page(El content);
/// A row of controls, 40 points high, above or below a table. It has no divider of its own.
El control_bar();

/// The age of a thing, after `before`, as the text that the ticks keep telling it in without a new
/// view; for a thing that they have not seen yet, its words at `now`.
El live_age(const state::AgeTexts& ages, const base::Uuid& id, std::string_view before,
            base::UtcTime then, base::UtcTime now);

}  // namespace quillet::views
