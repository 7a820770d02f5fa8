/*
 * Cuts key paths to short shapes and interns them by hash. Each method of Names builds its text in
 * the shared scratch buffer and ends in intern, so a name seen before reuses the string already
 * held. normalize appends to its output, which lets route join a screen and a modal in one buffer.
 */
#include "weft/tooling/interaction/names.h"

#include <vector>

#include "base/hash.h"
#include "base/utf8.h"

namespace weft::tooling::interaction::names {
namespace {

constexpr std::size_t longest_segment = 32;
constexpr std::size_t long_run = 8;

bool is_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool has_white_space(std::string_view segment) {
  for (const base::utf8::Char c : base::utf8::Chars(segment)) {
    if (base::utf8::is_white_space(c.code)) return true;
  }
  return false;
}

void star(std::string& out) {
  if (out.empty() || out.back() != '*') out += '*';
}

// "row-1234" becomes "row-*", "item12" becomes "item*", and "a1b2c3d4", eight characters with
// digits, becomes a single "*". Eight letters without a digit stay as they are.
void write_segment(std::string_view segment, std::string& out) {
  const std::size_t begin = out.size();
  // Measured from where this segment began, as the output may already hold others. A long run can
  // overshoot before the check, hence the resize; cutting at any byte is fine because the output
  // is ASCII.
  const auto full = [&] {
    if (out.size() - begin < longest_segment) return false;
    out.resize(begin + longest_segment);
    return true;
  };
  if (has_white_space(segment)) {
    out += '~';
    return;
  }
  std::size_t at = 0;
  while (at < segment.size()) {
    if (is_alnum(segment[at])) {
      std::size_t end = at;
      bool digits = false;
      for (; end < segment.size() && is_alnum(segment[end]); ++end) {
        digits |= segment[end] >= '0' && segment[end] <= '9';
      }
      if (digits && end - at >= long_run) {
        star(out);
      } else {
        for (std::size_t i = at; i < end; ++i) {
          if (segment[i] >= '0' && segment[i] <= '9') {
            star(out);
          } else {
            out += segment[i];
          }
        }
      }
      at = end;
    } else {
      // Decoding a whole character gives one "_" for "é", not one for each of its bytes.
      const base::utf8::Char c = base::utf8::decode(segment, at);
      const bool kept = c.code == '-' || c.code == '.' || c.code == ':' || c.code == '_';
      out += kept ? static_cast<char>(c.code) : '_';
      at = c.end();
    }
    if (full()) return;
  }
}

}  // namespace

std::uint64_t hash(std::string_view text) {
  return base::FxHasher().add(std::uint64_t{0x9e3779b97f4a7c15}).add(text).finish();
}

void normalize(std::string_view path, std::size_t keep, std::string& out) {
  std::vector<std::string_view> segments;
  // The bound includes path.size(), where substr still yields an empty view; that empty tail is
  // dropped like other empty segments.
  for (std::size_t at = 0; at <= path.size();) {
    const std::size_t slash = std::min(path.find('/', at), path.size());
    const std::string_view segment = path.substr(at, slash - at);
    if (!segment.empty() && segment.front() != '#') segments.push_back(segment);
    at = slash + 1;
  }
  // Dropped segments do not count towards keep: "a/#x/b" with keep 2 gives "a/b". The comparison
  // keeps the unsigned subtraction from wrapping.
  const std::size_t first = segments.size() > keep ? segments.size() - keep : 0;
  for (std::size_t i = first; i < segments.size(); ++i) {
    if (i > first) out += '/';
    write_segment(segments[i], out);
  }
}

Name Names::fixed(std::string_view text) {
  scratch_.assign(text);
  return intern();
}

// Route "app/main/list/row-7" with modal "x/confirm" gives "main/list/row-*+modal:confirm". A
// modal with no usable segment still shows, as "+modal:*".
Name Names::route(std::optional<std::string_view> route, std::optional<std::string_view> modal) {
  scratch_.clear();
  if (route) normalize(*route, 3, scratch_);
  if (scratch_.empty()) scratch_ = "root";
  if (modal) {
    scratch_ += "+modal:";
    const std::size_t before = scratch_.size();
    normalize(*modal, 1, scratch_);
    if (scratch_.size() == before) scratch_ += '*';
  }
  return intern();
}

Name Names::control(std::string_view path) {
  scratch_.clear();
  normalize(path, 4, scratch_);
  return intern();
}

// The hash alone is the key; the text is not compared. A new entry starts as a null pointer and is
// filled at once.
Name Names::intern() {
  const std::uint64_t key = hash(scratch_);
  auto [entry, added] = known_.try_emplace(key);
  if (added) entry->second = std::make_shared<const std::string>(scratch_);
  return {entry->second, key};
}

}  // namespace weft::tooling::interaction::names
