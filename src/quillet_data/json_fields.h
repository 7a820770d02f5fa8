// Strict, non-throwing reading of stored JSON records. For source files only: it is a heavy header.
#pragma once

#include <concepts>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

template <class T>
Json or_null(const std::optional<T>& value) {
  return value ? Json(*value) : Json();
}

}  // namespace quillet_data::json_fields
