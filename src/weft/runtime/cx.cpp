/*
 * Answers a view's questions about its window: plain values are copied from the environment at
 * construction, layout questions go to the memo module, and a per-thread counter numbers the
 * commits.
 */
#include "weft/runtime/cx.h"

#include "weft/el/memo.h"

namespace weft::runtime {
namespace {

// Each thread counts its own commits, so the counter needs no lock.
thread_local std::uint64_t generation = 0;

}  // namespace

Cx::Cx(const WindowEnv& env, std::optional<CaretRecord> caret, float initial_speed)
    : scale(env.scale()),
      dark(env.dark()),
      accents(env.accent()),
      titlebar_inset(env.titlebar_inset()),
      system_reduced_motion(env.system_reduced_motion()),
      reduced_motion(env.system_reduced_motion()),
      speed(initial_speed),
      caret_(std::move(caret)) {}

std::optional<Rect> Cx::layout(std::string_view key) const {
  return memo::layout(key);
}

std::optional<Rect> Cx::layout_in_window(std::string_view key) const {
  return memo::layout_in_window(key);
}

std::optional<Size> Cx::layout_size(std::string_view key) const {
  return memo::layout_size(key);
}

std::span<const Rect> Cx::selection_boxes() const {
  return memo::selection_boxes();
}

// The read is noted even when there is no caret, so a view that found none still counts as having
// asked.
const std::optional<CaretRecord>& Cx::caret() const {
  memo::note_caret_read();
  return caret_;
}

std::uint64_t commit_generation() {
  return generation;
}

void advance_commit_generation() {
  ++generation;
}

}  // namespace weft::runtime
