// The first byte picks what the rest is: "u" a pasted connection URL, "p", "m" or "s" a script
// in that dialect, or "d" a server's text of a date or time.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/fatal.h"
#include "quillet_core/db/decode.h"
#include "quillet_core/db/script.h"
#include "quillet_core/url.h"

namespace {

using namespace quillet_core;
using quillet_policy::model::Dialect;

// Put in place of a parsed URL's password, so that a search for it shows whether redaction let the
// password through.
constexpr std::string_view mark = "QuilletFuzzPassword";

// Redaction runs before parsing, so it also meets texts that the parser refuses. A text that
// parses must survive formatting and parsing again.
void check_url(std::string_view text) {
  (void)url::redact_connection_url(text);
  const auto parsed = url::parse_connection_url(text);
  if (!parsed) return;
  // A formatted URL that no longer parses also compares unequal here, so a refusal is fatal too.
  if (url::parse_connection_url(url::format_connection_url(*parsed)) != parsed) {
    base::fatal("a formatted URL reads back differently: " + url::format_connection_url(*parsed));
  }
  url::ConnectionUrl marked = *parsed;
  // If the mark already stood in one of these parts, finding it in the redacted text would say
  // nothing about the password.
  if (marked.dialect == Dialect::Sqlite || marked.user.contains(mark) ||
      marked.host.contains(mark) || marked.database.contains(mark)) {
    return;
  }
  marked.password = std::string(mark);
  const std::string shown = url::redact_connection_url(url::format_connection_url(marked));
  if (shown.contains(mark)) base::fatal("redacting leaves the password in: " + shown);
}

void check_script(Dialect dialect, std::string_view script) {
  db::ScriptReader reader(dialect, script);
  // The end of the last statement: after one that spans bytes 0 to 8, the next may start at byte 8
  // but not before. As none may be empty, the loop ends after at most one statement per byte.
  const char* covered = script.data();
  while (const auto statement = reader.next(dialect == Dialect::MySql)) {
    const std::string_view text = statement->text;
    base::require(!text.empty() && text.data() >= covered &&
                      text.data() + text.size() <= script.data() + script.size(),
                  "statements come in order, each from the script itself");
    covered = text.data() + text.size();
    (void)db::first_keyword(dialect, text);
  }
}

/// Each reading either refuses the text or gives a short ISO form of it.
void check_moment(std::string_view text) {
  using namespace db::decode;
  for (const auto& reading :
       {iso_date(text), iso_time(text), iso_datetime(text), iso_instant(text)}) {
    base::require(!reading || (!reading->empty() && reading->size() <= 80),
                  "a moment reads as an ISO text of at most 80 bytes");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without this, data[0] would be read out of bounds and size - 1 would wrap around.
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 'u': check_url(rest); break;
    case 'p': check_script(Dialect::Postgres, rest); break;
    case 'm': check_script(Dialect::MySql, rest); break;
    case 's': check_script(Dialect::Sqlite, rest); break;
    case 'd': check_moment(rest); break;
    default: break;
  }
  return 0;
}
