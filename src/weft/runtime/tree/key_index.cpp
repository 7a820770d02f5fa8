/*
 * Maps key hashes to chains of node indices, one set for elements' own keys and one for text
 * highlights, so a selector is resolved without walking the tree. A lookup tries each tail of the
 * selector as a key and walks that tail's chain. The indices refer to the span given to build(),
 * which must run again when the nodes change.
 */
#include "weft/runtime/tree/key_index.h"

#include <algorithm>

#include "weft/el/selector.h"
#include "weft/runtime/tree/node.h"

namespace weft::runtime {
namespace {

std::uint64_t hash_of(std::string_view key) {
  return std::hash<std::string_view>()(key);
}

/// Keys may hold "/", so any of "a/b/c", "b/c" and "c" may be the key that "a/b/c" ends in.
template <class Visit>
void for_each_tail(std::string_view selector, Visit visit) {
  while (true) {
    visit(selector);
    const std::size_t slash = selector.find('/');
    if (slash == std::string_view::npos) return;
    selector.remove_prefix(slash + 1);
  }
}

}  // namespace

void KeyIndex::Chains::clear() {
  heads_.clear();
  links_.clear();
}

void KeyIndex::Chains::prepend(std::string_view key, NodeIndex node) {
  const std::uint64_t hash = hash_of(key);
  // The new link takes the old head as its successor before it becomes the head itself.
  links_.push_back({node, heads_.find(hash)});
  heads_.assign(hash, static_cast<std::uint32_t>(links_.size() - 1));
}

template <class Accept>
std::optional<NodeIndex> KeyIndex::Chains::find(std::string_view key, Accept accept) const {
  // Different keys can share a hash and so a chain, which is why first() and first_with_key()
  // compare the key again in `accept`.
  for (auto link = heads_.find(hash_of(key)); link != weft_motion::no_index;
       link = links_[link].next) {
    if (accept(links_[link].node)) return links_[link].node;
  }
  return std::nullopt;
}

void KeyIndex::build(std::span<const Node> nodes) {
  keys_.clear();
  highlights_.clear();
  // Runs from the last index down to 0, as prepend() needs; an empty span skips the loop.
  for (auto index = static_cast<NodeIndex>(nodes.size()); index-- > 0;) {
    const Node& node = nodes[index];
    if (const auto key = node.key()) keys_.prepend(*key, index);
    if (!node.text) continue;
    for (const TextHighlight& highlight : node.text->highlights) {
      if (highlight.key) highlights_.prepend(*highlight.key, index);
    }
  }
}

std::optional<NodeIndex> KeyIndex::first(std::span<const Node> nodes, std::string_view selector,
                                         NodeIndex from) const {
  std::optional<NodeIndex> best;
  for_each_tail(selector, [&](std::string_view key) {
    const auto found = keys_.find(key, [&](NodeIndex index) {
      return index >= from &&
             flight::selects(selector, nodes[index].path.view(), nodes[index].key());
    });
    // Each chain yields its lowest match, but the tails have separate chains: if "b/c" finds node
    // 9 and "c" finds node 4, the answer is 4.
    if (found && (!best || *found < *best)) best = found;
  });
  return best;
}

std::optional<NodeIndex> KeyIndex::first_with_key(std::span<const Node> nodes, std::string_view key,
                                                  NodeIndex from) const {
  return keys_.find(key,
                    [&](NodeIndex index) { return index >= from && nodes[index].key() == key; });
}

std::vector<NodeIndex> KeyIndex::marked(std::string_view selector) const {
  std::vector<NodeIndex> nodes;
  for_each_tail(selector, [&](std::string_view key) {
    highlights_.find(key, [&](NodeIndex index) {
      nodes.push_back(index);
      // Never accepting makes find() visit the whole chain.
      return false;
    });
  });
  // A node can come up under several tails, or twice under one when two of its highlights share a
  // key.
  std::ranges::sort(nodes);
  nodes.erase(std::unique(nodes.begin(), nodes.end()), nodes.end());
  return nodes;
}

}  // namespace weft::runtime
