#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace base {

/// A legacy character set by its Windows code page number (1252, 1250, 932, 437, 10000 for the
/// Mac's Roman, 65001 for UTF-8), for reading text that older formats store in one.
class CodePage {
 public:
  /// Windows-1252 when the number names no character set known here.
  explicit CodePage(unsigned number);
  CodePage(CodePage&&) noexcept;
  CodePage& operator=(CodePage&&) noexcept;
  ~CodePage();

  /// Whether the number named a known character set.
  bool is_known() const { return known_; }
  /// Appends the bytes as UTF-8. A byte or sequence that the set doesn't map becomes U+FFFD, and
  /// a sequence cut off at the end counts as one.
  void append_utf8(std::string_view bytes, std::string& out);

 private:
  struct Converter;
  std::unique_ptr<Converter> converter_;
  bool known_ = false;
};

}  // namespace base
