/*
 * Keeps for each revealing node how many bytes of its text have been shown and when each added
 * word starts to fade. A visit queues the words past that count, staggered behind those still
 * waiting, and then moves the count to the end of the text.
 */
#include <algorithm>

#include "base/utf8.h"
#include "weft/runtime/motion/apply_pass.h"
#include "weft/runtime/motion/node_walk.h"
#include "weft/runtime/tree/live_values.h"

namespace weft::runtime {
namespace {

constexpr float kReducedFade = 0.15f;

/// What follows `from` begins a word, even in the middle of one.
void append_word_starts(std::string_view text, std::size_t from,
                        std::vector<RevealState::Word>& words) {
  // Starting as true makes a word of the rest of a cut one: `Hel` grown to `Hello wor` lists byte
  // 3 and byte 6.
  bool between_words = true;
  for (base::utf8::Char character : base::utf8::Chars(text.substr(from))) {
    const bool is_space = base::utf8::is_white_space(character.code);
    if (between_words && !is_space) {
      words.push_back({static_cast<std::uint32_t>(from + character.offset)});
    }
    between_words = is_space;
  }
}

/// Seconds between two words: the longer the queue, the faster it moves.
float stagger(std::ptrdiff_t queued_words) {
  // One queued word waits almost 0.02 s, 12 give 0.01275 s, and from 24 on the gap stays at 0.0055
  // s.
  return 0.02f - 0.0145f * std::min(static_cast<float>(queued_words) / 24, 1.0f);
}

void queue_new_words(RevealState& reveal, std::string_view text, double now, bool all_at_once) {
  auto& words = reveal.words;
  const auto waiting = std::ranges::count_if(words, [&](auto word) { return word.start > now; });
  double start = words.empty() ? now : std::max(now, words.back().start);
  // A count rather than an iterator, since appending may reallocate the vector.
  const auto listed = std::ssize(words);
  append_word_starts(text, reveal.shown, words);

  const float gap = all_at_once ? 0 : stagger(std::ssize(words) - listed + waiting);
  for (auto word = words.begin() + listed; word != words.end(); ++word) {
    word->start = start;
    start += gap;
  }
}

}  // namespace

void apply_text_reveal(ApplyPass& pass, const NodeVisit& visit) {
  const Node& node = visit.node;
  const el::TextSpec& shown = *pass.live.shown_text(node);
  if (shown.word_fade < 0) {
    // A negative fade turns the reveal off; state can only be left over if the previous tree had
    // it on.
    if (visit.before && pass.live.shown_text(*visit.before)->word_fade >= 0)
      pass.motion.reveal_states.erase(node.id);
    return;
  }

  const std::string_view text = shown.content;
  const auto [entry, is_new] = pass.motion.reveal_states.try_emplace(node.id);
  RevealState& reveal = entry->second;
  // The scene already had this node, so its present text counts as shown and only later additions
  // fade.
  if (is_new && visit.held) reveal.shown = text.size();
  reveal.duration = pass.reduced_motion() ? kReducedFade : shown.word_fade;

  // An old end that is no character boundary in the new text means that the text did not simply
  // grow.
  const bool was_replaced = base::utf8::floor_boundary(text, reveal.shown) != reveal.shown;
  if (visit.snaps_paint || (!visit.held && node.flags.quiet_mount) || was_replaced) {
    reveal.words.clear();
  } else if (reveal.duration > 0) {
    queue_new_words(reveal, text, pass.scene.store().node_time(node.id), pass.reduced_motion());
  }
  reveal.shown = text.size();
}

}  // namespace weft::runtime
