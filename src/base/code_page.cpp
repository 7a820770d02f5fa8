#include "base/code_page.h"

#include <array>
#include <string>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/utf16.h>

#include "base/utf8.h"

namespace base {
namespace {

/// ICU's name for a Windows code page; ICU takes any other number it has as "cp" and the number.
std::string name_of(unsigned number) {
  switch (number) {
    case 10000: return "macintosh";
    case 65001: return "UTF-8";
    case 874:
    case 932:
    case 936:
    case 949:
    case 950: return "windows-" + std::to_string(number);
  }
  if (number >= 1250 && number <= 1258) return "windows-" + std::to_string(number);
  return "cp" + std::to_string(number);
}

UConverter* open(const std::string& name) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(name.c_str(), &status);
  if (U_FAILURE(status)) return nullptr;
  // What the set doesn't map becomes U+FFFD, never a control character as some sets would have.
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, nullptr, nullptr, &status);
  ucnv_setSubstString(converter, u"\uFFFD", 1, &status);
  return converter;
}

}  // namespace

struct CodePage::Converter {
  ~Converter() { ucnv_close(handle); }
  UConverter* handle;
};

CodePage::CodePage(unsigned number) {
  UConverter* handle = open(name_of(number));
  known_ = handle != nullptr;
  if (!handle) handle = open("windows-1252");
  converter_ = std::make_unique<Converter>(handle);
}

CodePage::CodePage(CodePage&&) noexcept = default;
CodePage& CodePage::operator=(CodePage&&) noexcept = default;
CodePage::~CodePage() = default;

void CodePage::append_utf8(std::string_view bytes, std::string& out) {
  UConverter* converter = converter_->handle;
  if (!converter) {
    for (std::size_t i = 0; i < bytes.size(); ++i) utf8::append(out, utf8::replacement);
    return;
  }
  ucnv_resetToUnicode(converter);
  std::array<UChar, 512> units;
  const char* source = bytes.data();
  const char* const end = source + bytes.size();
  UChar32 pending_high = 0;
  for (bool done = false; !done;) {
    UChar* target = units.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, units.data() + units.size(), &source, end, nullptr, true,
                   &status);
    done = status != U_BUFFER_OVERFLOW_ERROR;
    for (const UChar* unit = units.data(); unit != target; ++unit) {
      // A pair may straddle two rounds of the buffer.
      if (pending_high) {
        if (U16_IS_TRAIL(*unit)) {
          utf8::append(out, U16_GET_SUPPLEMENTARY(pending_high, *unit));
          pending_high = 0;
          continue;
        }
        utf8::append(out, utf8::replacement);
        pending_high = 0;
      }
      if (U16_IS_LEAD(*unit)) {
        pending_high = *unit;
      } else {
        utf8::append(out, *unit);
      }
    }
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR) {
      // Whatever ICU could not turn into characters is lost; say so once, in its place.
      utf8::append(out, utf8::replacement);
      done = true;
    }
  }
  if (pending_high) utf8::append(out, utf8::replacement);
}

}  // namespace base
