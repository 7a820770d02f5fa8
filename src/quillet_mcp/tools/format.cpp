#include "quillet_mcp/tools/format.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/compile.h>
#include <fmt/format.h>

#include "base/overloaded.h"
#include "base/utf8.h"
#include "quillet_core/json_text.h"

namespace quillet_mcp::format {
namespace {

using quillet_core::append_json_string;
using quillet_core::value::QueryResult;
using quillet_core::value::Row;
using quillet_core::value::Value;

/// Set aside for the notes and the statements' other keys.
constexpr std::size_t reserved_bytes = 4096;

/// Writes each row once, straight into the answer, and takes it back if it doesn't fit.
class AnswerWriter {
 public:
  explicit AnswerWriter(std::size_t max_bytes)
      : max_bytes_(max_bytes), budget_(max_bytes - std::min(max_bytes, reserved_bytes)) {}

  void add(const QueryResult& result) {
    ++statements_;
    // A call may hold many thousands of statements, each with an object and perhaps a note of its
    // own, which the rows' budget doesn't count: past what the answer may take, they are left out.
    if (json_.size() + notes_bytes_ >= max_bytes_) {
      if (left_out_++ == 0) first_left_out_ = statements_;
      return;
    }
    const std::size_t start = json_.size();
    const std::size_t budget_before = budget_;
    json_ += statements_ == 1 ? "{" : ",{";
    const bool has_table = !result.columns.empty() || !result.rows.empty();
    const std::size_t before_columns = json_.size();
    json_ += "\"columns\":";
    // Counted against the budget whether or not they are kept.
    spend(add_column_names(result));
    if (has_table) {
      json_ += ',';
    } else {
      json_.resize(before_columns);
    }
    json_ += "\"elapsed_ms\":";
    append_number(result.elapsed_ms);
    if (has_table) add_rows(result);
    if (result.rows_affected) {
      json_ += ",\"rows_affected\":";
      append_number(*result.rows_affected);
    }
    if (has_table) json_ += result.truncated ? ",\"truncated\":true" : ",\"truncated\":false";
    json_ += '}';
    // The rest of the object counts too, so that many statements leave less room for rows.
    spend((json_.size() - start) - std::min(json_.size() - start, budget_before - budget_));
    any_truncated_ = any_truncated_ || result.truncated;
  }

  std::string finish(bool approved) const {
    std::string answer;
    answer.reserve(json_.size() + 64);
    answer = approved ? R"({"approved_by_developer":true,)" : "{";
    if (const auto all = notes(); !all.empty()) {
      answer += fmt::format(R"("note":["{}"],)", fmt::join(all, R"(",")"));
    }
    return answer.append("\"results\":[").append(json_).append("]}");
  }

 private:
  void spend(std::size_t bytes) { budget_ -= std::min(budget_, bytes); }

  /// Gives the size of what it wrote.
  std::size_t add_column_names(const QueryResult& result) {
    const std::size_t start = json_.size();
    json_ += '[';
    for (const auto& column : result.columns) {
      if (json_.size() > start + 1) json_ += ',';
      append_json_string(json_, column.name);
    }
    json_ += ']';
    return json_.size() - start;
  }

  void add_rows(const QueryResult& result) {
    const std::vector<Row>& rows = result.rows;
    json_ += ",\"rows\":[";
    std::size_t kept = 0;
    auto cut = result.cut.begin();
    while (kept < rows.size() && add_row(rows[kept], kept, cut, result.cut.end())) ++kept;
    json_ += ']';
    // Rows that were read but not kept, past what any answer could hold, were returned all the
    // same.
    const std::uint64_t returned = rows.size() + result.rows_not_kept;
    if (kept == returned) return;
    trim_notes_.push_back(
        fmt::format("response trimmed to stay under {} KB: statement {} shows {} of {} rows; "
                    "select fewer columns or rows",
                    max_bytes_ / 1024, statements_, kept, returned));
    notes_bytes_ += trim_notes_.back().size() + 3;
  }

  using Cuts = std::vector<quillet_core::value::CutCell>::const_iterator;

  bool add_row(const Row& row, std::size_t index, Cuts& cut, Cuts cuts_end) {
    const std::size_t before = json_.size();
    if (index != 0) json_ += ',';
    const std::size_t start = json_.size();
    json_ += '[';
    for (std::size_t column = 0; column < row.size(); ++column) {
      if (column != 0) json_ += ',';
      while (cut != cuts_end && (cut->row < index || (cut->row == index && cut->column < column)))
        ++cut;
      const bool was_cut = cut != cuts_end && cut->row == index && cut->column == column;
      add_cell(row[column], was_cut ? std::optional(cut->full_size) : std::nullopt);
    }
    json_ += ']';

    const std::size_t size = json_.size() - start;
    const bool fits = size < budget_;
    spend(size + 1);
    if (!fits) json_.resize(before);
    return fits;
  }

  /// `full_size` is that of a cell whose start alone was read.
  void add_cell(const Value& cell, std::optional<std::uint64_t> full_size) {
    std::visit(base::Overloaded{
                   [&](quillet_core::value::Null) { json_ += "null"; },
                   [&](bool flag) { json_ += flag ? "true" : "false"; },
                   [&](std::int64_t number) { append_number(number); },
                   [&](double number) {
                     if (!std::isfinite(number)) return add_text(*cell.display());
                     append_number(number);
                   },
                   [&](const std::string& text) { add_text(text, full_size); },
                   [&](const quillet_core::value::Bytes&) { add_text(*cell.display(), full_size); },
               },
               cell);
  }

  /// Every number of a result is written here, so the pattern is compiled in and the digits go to
  /// the stack first.
  void append_number(auto number) {
    char digits[32];  // The longest is "-2.2250738585072014e-308".
    char* const end = fmt::format_to(digits, FMT_COMPILE("{}"), number);
    json_.append(digits, static_cast<std::size_t>(end - digits));
  }

  void add_text(std::string_view text, std::optional<std::uint64_t> full_size = std::nullopt) {
    const std::optional<std::string> cut = cut_text(text, full_size);
    any_cut_ = any_cut_ || cut;
    append_json_string(json_, cut ? std::string_view(*cut) : text);
  }

  /// None needs escaping.
  std::vector<std::string> notes() const {
    std::vector<std::string> all = trim_notes_;
    if (left_out_ > 0) {
      const std::size_t last = first_left_out_ + left_out_ - 1;
      all.push_back(fmt::format(
          "response trimmed to stay under {} KB: {} ran, and the answer leaves out what {} gave; "
          "send fewer statements at once",
          max_bytes_ / 1024,
          last == first_left_out_ ? fmt::format("statement {}", last)
                                  : fmt::format("statements {} to {}", first_left_out_, last),
          last == first_left_out_ ? "it" : "they"));
    }
    if (any_truncated_) {
      all.emplace(all.begin(),
                  "truncated: the developer's row limit was reached; add a WHERE, LIMIT or "
                  "aggregate to see the rest");
    }
    if (any_cut_)
      all.push_back(fmt::format("values longer than {} characters were cut", longest_cell));
    return all;
  }

  const std::size_t max_bytes_;
  std::size_t budget_;
  std::string json_;
  std::size_t statements_ = 0;
  std::vector<std::string> trim_notes_;
  std::size_t notes_bytes_ = 0;
  /// The statements from `first_left_out_` on, which came once the answer was full.
  std::size_t left_out_ = 0;
  std::size_t first_left_out_ = 0;
  bool any_truncated_ = false;
  bool any_cut_ = false;
};

}  // namespace

std::optional<std::string> cut_text(std::string_view text, std::optional<std::uint64_t> full_size) {
  const std::string_view shown =
      text.size() <= longest_cell ? text : base::utf8::prefix(text, longest_cell);
  if (shown.size() == text.size() && !full_size) return std::nullopt;
  return fmt::format("{}…[cut, {} bytes in total]", shown, full_size.value_or(text.size()));
}

std::string results_json(std::span<const QueryResult> results, bool approved,
                         std::size_t max_bytes) {
  AnswerWriter writer(max_bytes);
  for (const QueryResult& result : results) writer.add(result);
  return writer.finish(approved);
}

}  // namespace quillet_mcp::format
