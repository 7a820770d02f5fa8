// Strict, non-throwing reading of stored JSON records. For source files only: it is a heavy header.
#pragma once

#include <concepts>
#include <expected>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/try.h"
#include "base/utc_time.h"
#include "base/uuid.h"
#include "quillet_data/table_id.h"

namespace quillet_data::json_fields {

using Json = nlohmann::ordered_json;
/// Success, or what is wrong and under which key.
using Status = std::expected<void, std::string>;

/// Specialise with `static Status read(const Json&, T&)` to make a type readable.
template <class T>
struct Reader;

template <class T>
Status read(const Json& json, T& out) {
  return Reader<T>::read(json, out);
}

/// Reads the members of one object and remembers the first thing that was wrong.
class Fields {
 public:
  explicit Fields(const Json& object) : object_(object) {
    if (!object.is_object()) status_ = std::unexpected("expected an object");
  }

  /// A missing key leaves `out` as it is.
  template <class T>
  Fields& optional(const std::string& key, T& out) {
    if (!status_) return *this;
    if (const auto member = object_.find(key); member != object_.end()) {
      if (Status result = read(*member, out); !result) {
        status_ = std::unexpected(key + ": " + result.error());
      }
    }
    return *this;
  }

  template <class T>
  Fields& required(const std::string& key, T& out) {
    if (status_ && !object_.contains(key)) status_ = std::unexpected("missing field `" + key + "`");
    return optional(key, out);
  }

  Status status() const { return status_; }

 private:
  const Json& object_;
  Status status_;
};

/// Reads an enumeration that runs from 0 to `Last` by its `stored_name`.
template <auto Last>
struct EnumReader {
  using Enum = decltype(Last);

  static Status read(const Json& json, Enum& out) {
    if (!json.is_string()) return std::unexpected("expected a string");
    const auto& word = json.get_ref<const std::string&>();
    for (int index = 0; index <= std::to_underlying(Last); ++index) {
      if (stored_name(static_cast<Enum>(index)) == word) {
        out = static_cast<Enum>(index);
        return {};
      }
    }
    return std::unexpected("unknown value \"" + word + "\"");
  }
};

template <>
struct Reader<Dialect> : EnumReader<Dialect::Sqlite> {};

template <>
struct Reader<bool> {
  static Status read(const Json& json, bool& out) {
    if (!json.is_boolean()) return std::unexpected("expected true or false");
    out = json.get<bool>();
    return {};
  }
};

template <std::unsigned_integral T>
struct Reader<T> {
  static Status read(const Json& json, T& out) {
    constexpr std::uint64_t largest = std::numeric_limits<T>::max();
    if (!json.is_number_unsigned() || json.get<std::uint64_t>() > largest) {
      return std::unexpected("expected a whole number from 0 to " + std::to_string(largest));
    }
    out = json.get<T>();
    return {};
  }
};

template <>
struct Reader<std::string> {
  static Status read(const Json& json, std::string& out) {
    if (!json.is_string()) return std::unexpected("expected a string");
    out = json.get_ref<const std::string&>();
    return {};
  }
};

/// Reads a value that its type parses from its text form.
template <class T>
  requires std::same_as<T, base::Uuid> || std::same_as<T, base::UtcTime>
struct Reader<T> {
  static Status read(const Json& json, T& out) {
    std::string text;
    TRY(json_fields::read(json, text));
    const std::optional<T> parsed = T::parse(text);
    if (!parsed) return std::unexpected("malformed value \"" + text + "\"");
    out = *parsed;
    return {};
  }
};

template <class T>
struct Reader<std::optional<T>> {
  static Status read(const Json& json, std::optional<T>& out) {
    out.reset();
    return json.is_null() ? Status{} : json_fields::read(json, out.emplace());
  }
};

template <class T>
struct Reader<std::vector<T>> {
  static Status read(const Json& json, std::vector<T>& out) {
    if (!json.is_array()) return std::unexpected("expected an array");
    out.clear();
    for (const Json& element : json) {
      if (Status result = json_fields::read(element, out.emplace_back()); !result) {
        return std::unexpected("entry " + std::to_string(out.size()) + ": " + result.error());
      }
    }
    return {};
  }
};

/// Reads a whole stored text as a `T`, or says what is wrong with it.
template <class T>
std::expected<T, std::string> read_text(std::string_view text) {
  // The parser keeps the last of a key given twice; what an earlier one said would be lost
  // unseen, so such an object is refused.
  std::vector<std::set<std::string>> keys;
  std::optional<std::string> repeated;
  const Json::parser_callback_t note = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start) keys.emplace_back();
    if (event == Json::parse_event_t::object_end) keys.pop_back();
    if (event == Json::parse_event_t::key && !repeated &&
        !keys.back().insert(parsed.get<std::string>()).second)
      repeated = parsed.get<std::string>();
    return true;
  };
  Json json;
  try {
    json = Json::parse(text, note);
  } catch (const Json::exception& error) {
    const std::string_view message = error.what();  // "[json.exception.…] parse error at line …"
    return std::unexpected(std::string(message.substr(message.find(' ') + 1)));
  }
  if (repeated) return std::unexpected("the key `" + *repeated + "` is given twice in one object");
  T value{};
  TRY(json_fields::read(json, value));
  return value;
}

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

}  // namespace quillet_data::json_fields
