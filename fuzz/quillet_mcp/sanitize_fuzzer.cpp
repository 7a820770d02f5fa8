// A database's words as an agent is told them: an error's message, or a column's default as
// describe_table shows it, which any server or anyone who can write to its catalog may have
// chosen. The first byte picks how much may pass and the error's code; up to an empty line come
// the names of hidden tables and columns, one a line, and the rest is the database's text. The
// database's words that reach the agent name nothing hidden, and where values may not pass, no
// word of them that starts with a digit does. What names something hidden is judged by a search
// of the lowered text for each name in turn, which the one-pass search must agree with.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ascii.h"
#include "base/fatal.h"
#include "base/utf8.h"
#include "quillet_mcp/tools/sanitize.h"

namespace {

using namespace quillet_mcp::sanitize;
using quillet_core::EngineCode;
using quillet_core::Error;

/// As the database writes them: letters, digits, underscores and dots.
bool is_word(char c) {
  return base::ascii::is_alnum(c) || c == '_' || c == '.';
}

void require_no_number(std::string_view shown, std::string_view what) {
  for (std::size_t at = 0; at < shown.size(); ++at) {
    if (base::ascii::is_digit(shown[at]) && (at == 0 || !is_word(shown[at - 1]))) {
      base::fatal(std::string(what) + " keeps a number: " + std::string(shown));
    }
  }
}

/// The database's own words in a message that `agent_message` made, if it passed any on.
std::string_view database_words(std::string_view message, const Error& error) {
  std::string prefix = "database error: ";
  if (error.code) prefix = "database error (" + error.code->text() + "): ";
  if (!message.starts_with(prefix)) return {};
  message.remove_prefix(prefix.size());
  const std::string_view note = quillet_core::outcome_unknown_note;
  if (error.outcome_unknown && message.ends_with(note)) {
    message.remove_suffix(std::min(message.size(), note.size() + 2));
  }
  return message;
}

std::vector<std::string> hidden_names(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find('\n'), list.size());
    if (end > 0) names.push_back(base::utf8::to_lower(list.substr(0, end)));
    list.remove_prefix(std::min(end + 1, list.size()));
  }
  std::ranges::sort(names);
  names.erase(std::ranges::unique(names).begin(), names.end());
  return names;
}

/// The plain search, one name at a time.
bool names_any(std::string_view text, const std::vector<std::string>& names) {
  const std::string lower = base::utf8::to_lower(text);
  return std::ranges::any_of(names, [&](const std::string& name) { return lower.contains(name); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t split = rest.find("\n\n");
  const std::vector<std::string> names =
      hidden_names(split == std::string_view::npos ? std::string_view() : rest.substr(0, split));
  const HiddenNames hidden(names);
  const std::string_view text = split == std::string_view::npos ? rest : rest.substr(split + 2);
  if (mentions_any(text, hidden) != names_any(text, names)) {
    base::fatal("the one-pass search and the plain one disagree on: " + std::string(text));
  }

  const bool agents_change_schema = (choice & 1) != 0;
  const bool masked = (choice & 2) != 0;
  const std::string shown_default = column_default(text, hidden, agents_change_schema, masked);
  if (shown_default != "(not shown)") {
    if (names_any(shown_default, names)) {
      base::fatal("a default names something hidden: " + shown_default);
    }
    if (masked || (agents_change_schema && !hidden.empty())) {
      require_no_number(shown_default, "a default");
    }
  }

  const auto words = static_cast<Words>((choice >> 2) % 3);
  const auto rows = (choice & 16) != 0 ? RowErrors::Alike : RowErrors::Own;
  Error error{.kind = Error::Kind::Database,
              .message = std::string(text),
              .outcome_unknown = (choice & 64) != 0,
              .while_running = (choice & 32) != 0};
  if ((choice & 128) != 0) {
    // The code comes from the text's first five bytes, as a server's SQLSTATE does.
    error.code = EngineCode::sqlstate(std::string(text.substr(0, 5)));
  }
  const std::string told = agent_message(error, hidden, words, rows);
  if (error.outcome_unknown && !told.contains(quillet_core::outcome_unknown_note)) {
    base::fatal("a write that may have been made isn't said to be: " + told);
  }
  const std::string_view passed = database_words(told, error);
  if (passed.empty()) return 0;
  if (words == Words::None) base::fatal("words passed where none may: " + told);
  if (names_any(passed, names)) base::fatal("an error names something hidden: " + told);
  if (words == Words::Unquoted) require_no_number(passed, "an error");
  return 0;
}
