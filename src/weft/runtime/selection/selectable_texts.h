#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/el/virtual_list.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node.h"

namespace weft::runtime {

struct ListState;

/// No search or copy builds more rows than this that are not mounted.
inline constexpr std::size_t kMaxRowsBuilt = 10'000;

/// A place in document order, which runs through the rows of virtual lists, mounted or not.
struct TextOrder {
  static TextOrder of_node(NodeIndex index) { return {2 * index + 1}; }

  /// Odd for a node; even for the rows that would stand between two nodes.
  std::uint32_t slot = 0;
  /// Where nested lists end together, the inner one's rows come first.
  std::uint32_t outwardness = 0;
  std::size_t row = 0;
  std::size_t position = 0;

  auto operator<=>(const TextOrder&) const = default;
};

/// A selectable text, whether it is a node or lies in a row that is not mounted. Its indices and
/// its order hold until the next commit; the rest is a copy.
struct SelectableText {
  struct Row {
    KeyPath list;
    std::string key;

    bool operator==(const Row&) const = default;
  };

  /// The path that its node has, or would have.
  KeyPath path;
  std::optional<std::string> key;
  Cold<el::TextSpec> spec;
  /// The nearest selection group around it; empty without one.
  KeyPath group;
  /// The nearest virtual row around it.
  std::optional<Row> row;

  TextOrder order;
  bool mounted = false;
  /// Its node, or else that of its list.
  NodeIndex node = 0;
  /// In a row that is not mounted: it stands beside the text before it, not below it.
  bool beside_previous = false;

  std::string_view content() const { return spec->content; }
};

struct TextSpan {
  SelectableText first;
  SelectableText last;
};

struct SelectableTextsNeeds {
  const Application& app_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const ScrollModel& scroll_;
};

/// Finds the selectable texts of the committed view. Whatever looks into rows that are not mounted
/// runs the application's row builders, so the state must be the one that was committed.
class SelectableTexts : SelectableTextsNeeds {
 public:
  /// What the committed nodes show of their live values.
  const LiveValues& live_values() const { return live_values_; }
  /// A virtual list that takes part in selection.
  struct List {
    NodeIndex node = 0;
    const ListState* state = nullptr;
  };

  explicit SelectableTexts(SelectableTextsNeeds needs) : SelectableTextsNeeds(needs) {}

  /// Selectable, and neither leaving nor blocked.
  bool is_available(NodeIndex index) const;
  KeyPath group_of(NodeIndex index) const;
  bool is_member(NodeIndex index, const KeyPath& group) const;
  /// For an available node.
  SelectableText mounted(NodeIndex index) const;

  std::vector<List> lists() const;
  /// For a row outside the list's window.
  std::vector<SelectableText> build_row(const List& list, std::size_t row) const;
  /// All texts of the row that an unmounted text lies in, as they are now.
  std::vector<SelectableText> build_row(const SelectableText::Row& row) const;
  /// The text that has taken the place of one from an earlier commit.
  std::optional<SelectableText> find_again(const SelectableText& text) const;

  /// The nodes of the span's group from one end to the other.
  void visit_nodes(const TextSpan& span, const std::function<void(NodeIndex)>& visit) const;
  /// All texts of the span's group from one end to the other, until `visit` answers false.
  void visit_texts(const TextSpan& span,
                   const std::function<bool(const SelectableText&)>& visit) const;
  bool has_unmounted_rows(const TextSpan& span) const;

  /// From the first to the last text of `group` at or below `root`. Without a group, from the very
  /// first text to the last one that shares its group.
  std::optional<TextSpan> span_under(NodeIndex root, const KeyPath& group) const;
  /// The texts that `name` names in the first unmounted row that has any. With `whole_rows`, naming
  /// a row names all of its texts.
  std::vector<SelectableText> find_unmounted(std::string_view name, bool whole_rows) const;

 private:
  /// Consecutive nodes, or consecutive unmounted rows of one list.
  struct Stretch {
    std::optional<List> list;
    el::RowRange range;
  };

  TextOrder order_of(const List& list, std::size_t row) const;
  /// What lies under `root`, in order; of the lists, only those that `wanted` accepts.
  std::vector<Stretch> stretches(NodeIndex root,
                                 const std::function<bool(const List&)>& wanted) const;
  std::vector<Stretch> stretches(const TextSpan& span) const;
  std::optional<SelectableText> outermost(NodeIndex root, const KeyPath& group, bool last) const;
};

/// From the first of the texts to the last one in the same group.
std::optional<TextSpan> span_of(const std::vector<SelectableText>& texts);

/// Whether two paths name the same element once the positions of unkeyed ancestors are left out.
bool same_keyed_path(std::string_view a, std::string_view b);

}  // namespace weft::runtime
