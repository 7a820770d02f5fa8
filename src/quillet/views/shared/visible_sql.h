// An agent's SQL shown so that what draws nothing or reorders its neighbours stands out.
#pragma once

#include <string_view>
#include <vector>

#include "quillet/views/shared/ui.h"
#include "weft/text/request.h"

namespace quillet::views {

/// A highlighted code block in which the marks stand out from text that only looks like one.
El visible_sql(const Kit& kit, std::string_view sql);

/// The marks of `ops::VisibleText`, for a text that keeps its characters but shows them so.
const weft::text::CharacterMarks& unseen_marks();

/// Over `text` itself: the bytes of each character that `unseen_marks` shows as a mark, coloured
/// as `visible_sql` colours the marks.
std::vector<weft::Span> unseen_mark_spans(const Kit& kit, std::string_view text);

/// Has an input that edits `text` draw each such character as its coloured mark, without its
/// effect on its neighbours, over the input's own `spans`; the text keeps the character.
void show_unseen_marks(El& input, const Kit& kit, std::string_view text,
                       std::vector<weft::Span> spans = {});

}  // namespace quillet::views
