#pragma once

// Key paths identify nodes, so siblings must not share a key. A view that gets this wrong is
// repaired and told, not stopped.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/el/el.h"

namespace weft::runtime {

/// Where duplicate keys are reported: to standard error, once per key and thread, or to a list.
struct DuplicateLog {
  /// Present while tooling collects the messages of the latest view call.
  std::optional<std::vector<std::string>> collected;

  void sibling(std::string_view key, std::string_view parent_path);
  void virtual_row(std::string_view key, std::string_view list_path);

 private:
  void report(std::string_view key, std::string message);
};

struct Renamed {
  std::size_t position = 0;
  std::string previous_key;
};

/// Gives each later occurrence of a key the first free name of "key#dup1", "key#dup2" and so on.
std::vector<Renamed> rename_duplicates(std::span<std::string> keys);
std::string duplicate_name(std::string_view key, std::size_t number);

/// Makes every sibling group in the subtree unique, except a virtual list's rows. `parent_path`
/// is for the messages, and empty for the root.
void repair_keys(el::El& element, std::string_view parent_path, DuplicateLog& log);

}  // namespace weft::runtime
