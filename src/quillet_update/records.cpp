/*
 * Turns plans, outcomes and receipts into JSON and back. Reading goes through parse_record, which
 * insists on a single object, and then through Fields, which checks the type of each member asked
 * for; the first error ends the read, and members that nobody asks for are ignored. Writing
 * refuses paths that aren't valid UTF-8 but repairs other free text. The outcome also has a file
 * of its own in the state folder, written and read here.
 */
#include "quillet_update/records.h"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/try.h"
#include "base/utf8.h"

namespace quillet_update::helper {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

/// Parses one object, refusing a member that its top level gives twice.
Result<json> parse_record(std::string_view text) {
  std::set<std::string> seen;
  std::optional<std::string> repeated;
  // The parser alone would let the last of two equal keys win. Keys of the outermost object come
  // at depth 1, so {"a":1,"a":2} is caught at the second "a", while repeats in nested objects
  // pass.
  const json::parser_callback_t callback = [&](int depth, json::parse_event_t event, json& value) {
    if (depth == 1 && event == json::parse_event_t::key &&
        !seen.insert(value.get<std::string>()).second)
      repeated = value.get<std::string>();
    // Answering false would drop the value from the result.
    return true;
  };
  json value;
  try {
    // Text after the object is an error too, since parse expects the whole input to be one value.
    value = json::parse(text, callback);
  } catch (const json::exception& error) {
    return fail(Error::Kind::Io, error.what());
  }
  if (repeated) return fail(Error::Kind::Io, "duplicate field `" + *repeated + "`");
  if (!value.is_object()) return fail(Error::Kind::Io, "expected a JSON object");
  return value;
}

/// Reads members with the reader's messages: "missing field `x`", "invalid type for `x`".
class Fields {
 public:
  explicit Fields(const json& object) : object_(object) {}

  template <class T>
  Result<T> required(std::string_view name) const {
    // A member that is present but null is found here, so it fails as a wrong type and not as
    // missing.
    const auto found = object_.find(name);
    if (found == object_.end()) return missing(name);
    return as<T>(name, *found);
  }

  template <class T>
  Result<std::optional<T>> optional(std::string_view name) const {
    const auto found = object_.find(name);
    // Absent and null mean the same, but a value of another type is still an error.
    if (found == object_.end() || found->is_null()) return std::optional<T>();
    TRY_ASSIGN(T value, as<T>(name, *found));
    return std::optional<T>(std::move(value));
  }

 private:
  static std::unexpected<Error> missing(std::string_view name) {
    return fail(Error::Kind::Io, "missing field `" + std::string(name) + "`");
  }
  static std::unexpected<Error> wrong(std::string_view name) {
    return fail(Error::Kind::Io, "invalid type for field `" + std::string(name) + "`");
  }

  // Picks the check by the type asked for, and converts only after it has passed, so the library's
  // get never throws for a mismatch. A check that fails falls through to the error at the end.
  template <class T>
  static Result<T> as(std::string_view name, const json& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      if (value.is_string()) return value.get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
      if (value.is_boolean()) return value.get<bool>();
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      // The parser marks integers without a minus sign as unsigned, so -1 and 1.0 are refused. The
      // value is compared at 64 bits before it is narrowed: 4294967296 is refused and doesn't
      // become 0.
      if (value.is_number_unsigned() && value.get<std::uint64_t>() <= UINT32_MAX)
        return static_cast<std::uint32_t>(value.get<std::uint64_t>());
    } else if constexpr (std::is_same_v<T, std::uint64_t>) {
      if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
      // An empty array passes, as all_of holds for no elements.
      if (value.is_array() && std::ranges::all_of(value, &json::is_string))
        return value.get<std::vector<std::string>>();
    } else {
      // What is left is a list of string pairs, such as [["LANG","C"]]; an object {"LANG":"C"} is
      // refused. A new type needs its own branch above, or it ends up in this check.
      if (value.is_array() && std::ranges::all_of(value, [](const json& pair) {
            return pair.is_array() && pair.size() == 2 && pair[0].is_string() &&
                   pair[1].is_string();
          }))
        return value.get<T>();
    }
    return wrong(name);
  }

  // A reference only, so the parsed value must outlive this object; the readers below keep it in a
  // local declared first.
  const json& object_;
};

// A repaired path would name a different file, so a bad one is an error.
Result<std::string> path_text(const std::string& path) {
  if (!base::utf8::is_valid(path))
    return fail(Error::Kind::Io, "path contains invalid UTF-8 characters");
  return path;
}

}  // namespace

// The member names must match those in read_plan. ordered_json keeps the members in the order they
// are set here.
Result<std::string> plan_json(const Plan& plan) {
  ordered_json value;
  TRY_ASSIGN(value["source"], path_text(plan.source));
  TRY_ASSIGN(value["live"], path_text(plan.live));
  // dump throws on invalid UTF-8, which the repair rules out for this text.
  value["bundle_id"] = base::utf8::repair(plan.bundle_id);
  value["exe"] = base::utf8::repair(plan.exe);
  value["version"] = plan.version;
  value["from_version"] = plan.from_version;
  value["wait_pid"] = plan.wait_pid;
  value["relaunch"] = plan.relaunch;
  // Made an array before anything is added, so that an empty list is written as []. Without this
  // the member would be missing, and read_plan requires it.
  value["args"] = ordered_json::array();
  for (const std::string& arg : plan.args) value["args"].push_back(base::utf8::repair(arg));
  value["env"] = ordered_json::array();
  for (const auto& [name, text] : plan.env)
    value["env"].push_back({base::utf8::repair(name), base::utf8::repair(text)});
  // A default-made value is null, which read_plan takes as none.
  value["requirement"] = plan.requirement ? ordered_json(*plan.requirement) : ordered_json();
  TRY_ASSIGN(value["state_dir"], path_text(plan.state_dir));
  if (plan.download_dir) {
    TRY_ASSIGN(value["download_dir"], path_text(*plan.download_dir));
  } else {
    value["download_dir"] = nullptr;
  }
  value["ready_timeout_secs"] = plan.ready_timeout_secs;
  return value.dump(2);
}

std::string outcome_json(const Outcome& outcome) {
  ordered_json value;
  value["version"] = outcome.version;
  value["from_version"] = outcome.from_version;
  value["ok"] = outcome.ok;
  value["error"] =
      outcome.error ? ordered_json(base::utf8::repair(*outcome.error)) : ordered_json();
  value["reported"] = outcome.reported;
  return value.dump(2);
}

// Returns at the first member that is missing or of the wrong type, so a half-filled plan is never
// answered.
Result<Plan> read_plan(std::string_view text) {
  TRY_ASSIGN(const json value, parse_record(text));
  const Fields fields(value);
  Plan plan;
  TRY_ASSIGN(plan.source, fields.required<std::string>("source"));
  TRY_ASSIGN(plan.live, fields.required<std::string>("live"));
  TRY_ASSIGN(plan.bundle_id, fields.required<std::string>("bundle_id"));
  TRY_ASSIGN(plan.exe, fields.required<std::string>("exe"));
  TRY_ASSIGN(plan.version, fields.required<std::string>("version"));
  TRY_ASSIGN(plan.from_version, fields.required<std::string>("from_version"));
  TRY_ASSIGN(plan.wait_pid, fields.required<std::uint32_t>("wait_pid"));
  TRY_ASSIGN(plan.relaunch, fields.required<bool>("relaunch"));
  TRY_ASSIGN(plan.args, fields.required<std::vector<std::string>>("args"));
  // The extra parentheses keep the macro from splitting its argument at the comma between the
  // template arguments.
  TRY_ASSIGN(plan.env, (fields.required<std::vector<std::pair<std::string, std::string>>>("env")));
  TRY_ASSIGN(plan.requirement, fields.optional<std::string>("requirement"));
  TRY_ASSIGN(plan.state_dir, fields.required<std::string>("state_dir"));
  TRY_ASSIGN(plan.download_dir, fields.optional<std::string>("download_dir"));
  TRY_ASSIGN(plan.ready_timeout_secs, fields.required<std::uint64_t>("ready_timeout_secs"));
  return plan;
}

Result<Outcome> read_outcome_text(std::string_view text) {
  TRY_ASSIGN(const json value, parse_record(text));
  const Fields fields(value);
  Outcome outcome;
  TRY_ASSIGN(outcome.version, fields.required<std::string>("version"));
  TRY_ASSIGN(outcome.from_version, fields.required<std::string>("from_version"));
  TRY_ASSIGN(outcome.ok, fields.required<bool>("ok"));
  TRY_ASSIGN(outcome.error, fields.optional<std::string>("error"));
  // The one flag that may be left out: absent or null reads as false, while a value that isn't a
  // boolean fails.
  TRY_ASSIGN(const auto reported, fields.optional<bool>("reported"));
  outcome.reported = reported.value_or(false);
  return outcome;
}

Result<Receipt> read_receipt(std::string_view text) {
  TRY_ASSIGN(const json value, parse_record(text));
  const Fields fields(value);
  Receipt receipt;
  TRY_ASSIGN(receipt.pid, fields.required<std::uint32_t>("pid"));
  TRY_ASSIGN(receipt.bundle_id, fields.required<std::string>("bundle_id"));
  return receipt;
}

// Failures to make the folder or to write are dropped, so the caller can't tell whether the
// outcome was recorded.
void write_outcome(const std::string& state_dir, const Outcome& outcome) {
  (void)base::create_private_folders(state_dir);
  (void)base::write_atomic(state_dir + "/last-install.json", outcome_json(outcome) + '\n');
}

// A file that is missing, can't be read within kLargestRecord or doesn't parse gives none, without
// saying which.
std::optional<Outcome> read_outcome(const std::string& state_dir) {
  const auto text = base::read_regular_file(state_dir + "/last-install.json", kLargestRecord);
  if (!text) return std::nullopt;
  auto outcome = read_outcome_text(*text);
  if (!outcome) return std::nullopt;
  return *std::move(outcome);
}

}  // namespace quillet_update::helper
