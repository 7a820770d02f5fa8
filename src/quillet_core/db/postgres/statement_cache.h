// The statements that one PostgreSQL session keeps prepared for the guard's flights, by their text:
// the guard's own and the agents'. A prepared statement spares the server the parsing and planning
// of its text at each run, the larger part of its time for a short statement. Only texts
// sent at least twice are prepared, so that a statement run once costs no more than before.
//
// What is held is trusted only as long as nothing else can have changed the session: any use of
// it outside a guard (the window's, whose statements could drop prepared statements or change how
// texts are read) and any change of the settings that parsing reads, which the server reports but
// for which it would not prepare a statement again, forget everything, and the next flight first
// drops whatever the server still holds. The server itself prepares a held statement again after
// the tables or types that it reads change, or the search path does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillet_core::db::postgres {

class StatementCache {
 public:
  /// How one text goes out.
  struct Send {
    enum class How : std::uint8_t {
      AsText,   ///< Unnamed, parsed and planned for this run alone.
      Prepare,  ///< Prepared under `name` first, then run by it.
      ByName,   ///< Run as the session holds it under `name`.
    };
    How how = How::AsText;
    std::string name = {};
  };

  /// At most `capacity` statements are held, none longer than `longest_text`.
  explicit StatementCache(std::size_t capacity = 32, std::size_t longest_text = 8192);

  /// Before a flight. `foreign_uses` counts the session's uses outside the guard; `settings` are
  /// the server's reported settings that parsing reads. If either changed since the statements were
  /// prepared, they are forgotten.
  void hold_for(std::uint64_t foreign_uses, std::string_view settings);

  /// How to send `text` in this flight. It counts as used.
  Send send(std::string_view text);
  /// The server has prepared `text` under the name that `send` gave. Holding it may leave the
  /// least recently used statement to be dropped.
  void prepared(std::string_view text, const std::string& name);
  /// The server skipped preparing `text` under the name that `send` gave, after a failure before
  /// it in the flight: it is prepared the next time it is sent.
  void skipped(std::string_view text);

  /// What must run, right after the flight's BEGIN and before anything is prepared, so that the
  /// session holds nothing the cache doesn't know of. While it holds "DEALLOCATE ALL", `send`
  /// gives no name, and BEGIN must go as text.
  const std::vector<std::string>& drops() const { return drops_; }
  /// One of `drops` has run.
  void dropped(std::string_view drop);

  /// After a failure that shows the session holds other than the cache thinks.
  void forget_all();

  std::size_t size() const { return held_.size(); }

 private:
  struct Held {
    std::string text;
    std::string name;
  };

  bool clearing() const;
  void note_seen(std::uint64_t hash);

  const std::size_t capacity_;
  const std::size_t longest_text_;
  /// The most recently used first.
  std::list<Held> held_;
  /// Views of the texts in `held_`.
  std::unordered_map<std::string_view, std::list<Held>::iterator> by_text_;
  /// Hashes of texts sent once as text, the oldest first.
  std::deque<std::uint64_t> seen_once_;
  std::vector<std::string> drops_;
  std::uint64_t foreign_uses_ = 0;
  std::string settings_;
  std::uint64_t last_name_ = 0;
};

}  // namespace quillet_core::db::postgres
