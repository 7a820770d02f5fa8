// The arena of one check: the parser's nodes and the texts it makes point at each other freely,
// so they are kept together and freed together when the check ends.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillet_policy::sql {

/// Owns the nodes and texts of one check. They point at each other freely and die together.
class Arena {
 public:
  template <class T>
  T* keep(T value) {
    auto node = std::make_shared<T>(std::move(value));
    T* address = node.get();
    nodes_.push_back(std::move(node));
    return address;
  }

  std::string_view text(std::string text) { return *keep(std::move(text)); }

 private:
  std::vector<std::shared_ptr<void>> nodes_;
};

}  // namespace quillet_policy::sql
