/*
 * Gives typed, optional access to the members of one JSON value; the scalar getters go through
 * `typed`, which checks a member's type before converting it, so a mistyped member gives nothing
 * instead of a json exception.
 */
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace weft::tooling {

/// Reads a script's object leniently: a member of another type counts as absent, and anything but
/// an object has no members.
class Fields {
 public:
  explicit Fields(const nlohmann::json& json) : json_(json) {}

  // Null means that the member is absent. A JSON null is still a member, so a caller that wants it
  // to count as absent must test `is_null` itself.
  const nlohmann::json* find(const char* name) const {
    const auto member = json_.find(name);
    return member == json_.end() ? nullptr : &*member;
  }

  std::optional<std::string> text(const char* name) const {
    return typed<std::string>(name, &nlohmann::json::is_string);
  }
  std::optional<double> number(const char* name) const {
    return typed<double>(name, &nlohmann::json::is_number);
  }
  std::optional<bool> boolean(const char* name) const {
    return typed<bool>(name, &nlohmann::json::is_boolean);
  }
  bool flag(const char* name) const { return boolean(name).value_or(false); }
  float length(const char* name) const { return number(name).value_or(0); }

  /// An array of exactly `count` numbers.
  std::optional<std::vector<float>> numbers(const char* name, std::size_t count) const {
    const nlohmann::json* array = find(name);
    // One wrong item rejects the whole array: with a count of 2, both [1, "a"] and [1, 2, 3] give
    // nothing.
    if (!array || !array->is_array() || array->size() != count ||
        !std::ranges::all_of(*array, &nlohmann::json::is_number)) {
      return std::nullopt;
    }
    return array->get<std::vector<float>>();
  }

 private:
  template <class T>
  std::optional<T> typed(const char* name,
                         bool (nlohmann::json::*has_type)() const noexcept) const {
    const nlohmann::json* member = find(name);
    return member && (member->*has_type)() ? std::optional(member->get<T>()) : std::nullopt;
  }

  // Borrowed, not copied: the JSON value must outlive this object.
  const nlohmann::json& json_;
};

}  // namespace weft::tooling
