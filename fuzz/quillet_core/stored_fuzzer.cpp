// The store's files as any program of the user's could have left them. The first byte says what the
// rest is: "c" the connections' file, with their rules; "t" the agent tokens' file; "a" a line of
// the activity log; "l" the activity log's files, the one it was rotated into, a record separator
// (0x1e), then the log itself. What reads must write a text that reads back as the same records,
// and the log's reader, going back from its end, must find the records that its lines hold.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/fatal.h"
#include "base/files.h"
#include "quillet_core/audit/audit_log.h"
#include "quillet_core/audit/entry_json.h"
#include "quillet_core/store/records_json.h"
#include "support/environment.h"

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

/// The records that a file's lines hold, the last first.
std::vector<audit::AuditEntry> entries_backwards(std::string_view text) {
  std::vector<audit::AuditEntry> entries;
  while (!text.empty()) {
    const std::size_t line_feed = text.rfind('\n');
    const std::string_view line =
        line_feed == std::string_view::npos ? text : text.substr(line_feed + 1);
    text = text.substr(0, line_feed == std::string_view::npos ? 0 : line_feed);
    if (auto entry = audit::entry_json::read(line)) entries.push_back(*std::move(entry));
  }
  return entries;
}

void check_log(std::string_view files) {
  static const test::TempDir folder;
  const std::string path = folder / "activity.jsonl";
  const std::size_t split = files.find('\x1e');
  const std::string_view previous = split == std::string_view::npos ? "" : files.substr(0, split);
  const std::string_view current =
      split == std::string_view::npos ? files : files.substr(split + 1);
  base::require(base::write_file(path + ".1", previous) && base::write_file(path, current),
                "the log's files can't be written");

  std::vector<audit::AuditEntry> expected = entries_backwards(current);
  for (auto& entry : entries_backwards(previous)) expected.push_back(std::move(entry));
  expected.resize(std::min(expected.size(), audit::AuditLog::most_recent - 1));

  // Never rotated here: what is read is the files as they came.
  const auto log = audit::AuditLog::open(path, std::size_t{1} << 40);
  if (!log) base::fatal("the log can't be opened: " + log.error().display());
  const auto found = log->recent(audit::AuditLog::most_recent - 1);
  if (!found) base::fatal("the log can't be read: " + found.error().display());
  if (*found != expected) base::fatal("the log's reader found other records than its lines hold");

  // A record appended after whatever the file ends with, a torn line say, is read back first.
  const audit::AuditEntry added{.agent = "fuzz", .tool = "query", .sql = "SELECT 1"};
  if (const auto appended = log->append(added); !appended)
    base::fatal("a record can't be appended: " + appended.error().display());
  auto after = log->recent(audit::AuditLog::most_recent);
  if (!after) base::fatal("the log can't be read: " + after.error().display());
  expected.insert(expected.begin(), added);
  if (*after != expected) base::fatal("an appended record spoilt the log or wasn't read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0]) {
    case 'c': check_records<store::ConnectionConfig>(rest); break;
    case 't': check_records<store::AgentToken>(rest); break;
    case 'a': check_entry(rest); break;
    case 'l': check_log(rest); break;
    default: break;
  }
  return 0;
}
