#pragma once

#include "weft/runtime/input/action.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct FileDropsNeeds {
  const NodeTree& tree_;
  const PaintRecords& records_;
  ActionQueue& actions_;
};

/// Files that are dragged in from other applications.
class FileDrops : FileDropsNeeds {
 public:
  explicit FileDrops(FileDropsNeeds needs) : FileDropsNeeds(needs) {}

  /// Answers whether a handler ran.
  bool run(const action::Files& files, el::Tx& tx);
};

}  // namespace weft::runtime
