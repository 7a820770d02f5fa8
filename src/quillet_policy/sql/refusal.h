// How the parser and the analyzer end a check with a denial: the reasons and hints they give,
// and the nesting guard that refuses a text too deep to check rather than overflow the stack.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillet_policy::sql {

/// Ends the check with a denial. It travels as a thrown `verdict::Denial`, which `check` catches.
[[noreturn]] void refuse(std::string reason, std::optional<std::string> hint);

/// Refuses a name that the snapshot lacks or hides, which a newer snapshot might know.
[[noreturn]] void refuse_unknown(std::string reason, std::optional<std::string> hint);

/// Refuses `text` with the line and column of the byte at `offset`.
[[noreturn]] void refuse_syntax(std::string_view text, std::size_t offset,
                                std::string_view problem);

[[noreturn]] void refuse_as_too_complex();

/// Counts one level of recursion for as long as it lives, so that no text can overflow the stack.
class Nesting {
 public:
  Nesting(int& depth, int limit) : depth_(depth) {
    if (++depth_ > limit) refuse_as_too_complex();
  }
  ~Nesting() { --depth_; }
  Nesting(const Nesting&) = delete;

 private:
  int& depth_;
};

}  // namespace quillet_policy::sql
