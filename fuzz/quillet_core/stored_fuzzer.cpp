// The store's files as any program of the user's could have left them. The first byte says what the
// rest is: "c" the connections' file, with their rules; "t" the agent tokens' file; "a" a line of
// the activity log. What reads must write a text that reads back as the same records.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "quillet_core/audit/entry_json.h"
#include "quillet_core/store/records_json.h"

namespace {

using namespace quillet_core;

template <class Record>
void check_records(std::string_view text) {
  const auto records = store::records_json::read<std::vector<Record>>(text);
  if (!records) return;
  const std::string written = store::records_json::write(*records);
  const auto again = store::records_json::read<std::vector<Record>>(written);
  if (!again) base::fatal("written records don't read: " + again.error());
  if (*again != *records) base::fatal("records read back differently:\n" + written);
}

void check_entry(std::string_view line) {
  const auto entry = audit::entry_json::read(line);
  if (!entry) return;
  const std::string written = audit::entry_json::write(*entry);
  const auto again = audit::entry_json::read(written);
  if (!again) base::fatal("a written entry doesn't read: " + again.error());
  if (*again != *entry) base::fatal("an entry reads back differently: " + written);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 'c': check_records<store::ConnectionConfig>(rest); break;
    case 't': check_records<store::AgentToken>(rest); break;
    case 'a': check_entry(rest); break;
    default: break;
  }
  return 0;
}
