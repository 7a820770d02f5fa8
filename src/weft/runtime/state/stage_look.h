/*
 * Gives a stage a read-only view of its window through the `StageView` interface. The view holds
 * references to the runtime's records, so it shows their changes without being rebuilt, and those
 * records must outlive it.
 */
#pragma once

#include "weft/runtime/host/stage.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/state/tree_keys.h"

namespace weft::runtime {

// A base of plain references lets the constructor take them all as one value. The inheritance is
// private, so a stage does not reach the records through it.
struct StageLookNeeds {
  const Application& app_;
  const WindowEnv& env_;
  const NodeTree& tree_;
  const KeyboardState& keyboard_;
  const MotionState& motion_;
};

/// What a stage sees of its window, read from the runtime's own records as they stand.
class StageLook final : public StageView, StageLookNeeds {
 public:
  explicit StageLook(StageLookNeeds needs) : StageLookNeeds(needs) {}

  const Application& application() const override { return app_; }
  Size viewport() const override;
  float time_scale() const override;

  const KeyPath& focus() const override;
  bool focus_follows_pointer() const override;
  std::optional<std::string_view> focused_key() const override;
  std::optional<bool> focus_within(const KeyTest& test) const override;
  bool focus_takes_text() const override;

  std::vector<KeyPath> focusable_within(const KeyTest& test) const override;
  std::optional<KeyPath> path_of_key(std::string_view key) const override;
  std::optional<NodeIndex> first_with_key(const KeyTest& test) const override {
    return TreeKeys(tree_).first_with_key(test);
  }
  NodeIndex element_count() const override { return TreeKeys(tree_).element_count(); }

 private:
  // Whether the node or something above it has a key that passes the test; nodes without a key are
  // passed over.
  bool within(NodeIndex index, const KeyTest& test) const;
};

}  // namespace weft::runtime
