#pragma once

#include <QAccessible>
#include <string>
#include <unordered_map>
#include <vector>

#include "weft/platform/accessibility.h"

namespace weft::platform::qt {

class EventWindow;

/// A window's elements as the toolkit's accessibility interfaces, which its bridge hands to the
/// desktop's accessibility bus: the window holds the root element, and each element its children,
/// with its role, name, states, place and actions. An element keeps its interface for as long as
/// its path stays in the tree, and each change is announced. Main thread only.
class Accessibility {
 public:
  explicit Accessibility(EventWindow& window);
  ~Accessibility();
  Accessibility(const Accessibility&) = delete;
  Accessibility& operator=(const Accessibility&) = delete;

  /// Has the toolkit ask us for our windows' interfaces. Once the application object exists, and
  /// before any window: Qt keeps what this makes until that object goes.
  static void install();
  /// Whether assistive technology listens; when that changes, each window hears `AccessWanted`.
  static bool wanted();
  void set_tree(const access::Tree& tree);

  struct Entry {
    access::Node node;
    /// Empty for the root.
    std::string parent;
    std::vector<std::string> children;
    QAccessible::Id id = 0;
  };
  /// Null where the tree has no such element.
  const Entry* find(const std::string& path) const;
  const Entry* root() const { return find(root_); }
  /// The interface of an element, or of the window for the empty path.
  QAccessibleInterface* interface_of(const std::string& path) const;
  EventWindow& window() const { return window_; }
  void act(const std::string& path, access::Action action) const;

 private:
  EventWindow& window_;
  std::unordered_map<std::string, Entry> entries_;
  std::string root_;
  std::string focused_;
};

}  // namespace weft::platform::qt
