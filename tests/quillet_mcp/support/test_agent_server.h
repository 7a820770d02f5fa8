#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "quillet_mcp/server.h"
#include "scratch_database/scratch_database.h"

namespace test {

/// Counts the checks of texts that hold `marker` as they begin and end, and, while it holds them,
/// keeps each at its first poll until its call is stopped, as a check of a long text would be at
/// work then.
class HeldChecks : public quillet_mcp::CheckProbe {
 public:
  static constexpr std::string_view marker = "held_check";

  struct Counts {
    int begun = 0;
    int ended = 0;
    /// Waiting at a poll right now.
    int held = 0;
    /// Ended because their calls were stopped.
    int stopped = 0;
    /// Reads of the schema again, of any text.
    int rereads = 0;
  };

  void hold(bool held);
  Counts counts() const;

  void polled(std::string_view sql, quillet_core::db::Stop* stop) override;
  void ended(std::string_view sql, bool stopped) override;
  void reread() override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool holding_ = false;
  Counts counts_;
};

/// Shared with the store's passwords, which outlive the server when a read of them never ends.
struct KeyringStall {
  std::mutex mutex;
  std::condition_variable changed;
  bool stalled = false;
  int waiting = 0;
};

/// A real agent server on a free port, with a store of its own and a clock that can jump.
class AgentServer {
 public:
  /// `audit` is a file to keep the audit log in instead of the server's own folder; passwords are
  /// kept in memory unless `secrets` is given.
  explicit AgentServer(std::optional<std::string> audit = std::nullopt,
                       std::unique_ptr<quillet_core::store::SecretStore> secrets = nullptr);
  ~AgentServer() { handle_.stop(); }

  const quillet_mcp::Shared& shared() const { return shared_; }
  quillet_mcp::server::McpHandle& handle() { return handle_; }
  const std::string& audit_path() const { return audit_path_; }
  HeldChecks& checks() { return *checks_; }
  int wakes() const { return wakes_; }

  void add_connection(const ScratchDatabase& database, quillet_policy::model::Policy policy);
  void skip(std::chrono::seconds time);
  /// Stops the clock where it is, so that nothing falls due unless `skip` says so; or lets it run
  /// again from the time it really is.
  void hold_clock(bool held);
  /// From now on, reads of passwords wait without end, as at a keyring prompt nobody answers.
  void stall_keyring();
  /// How many reads of passwords wait so.
  int keyring_waits() const;

 private:
  /// Shared with the store's passwords, which a read that waits on it may keep past the server.
  std::shared_ptr<KeyringStall> stall_ = std::make_shared<KeyringStall>();
  TempDir home_;
  const std::string audit_path_;
  std::chrono::steady_clock::time_point now() const;

  std::atomic<std::chrono::seconds> skipped_{};
  static constexpr auto not_held = std::chrono::steady_clock::time_point::min();
  std::atomic<std::chrono::steady_clock::time_point> held_at_{not_held};
  std::atomic<int> wakes_ = 0;
  const std::shared_ptr<HeldChecks> checks_ = std::make_shared<HeldChecks>();
  quillet_mcp::Shared shared_;
  quillet_mcp::server::McpHandle handle_;
};

/// One socket to the server, for when a real client would be too slow or too well-behaved.
/// An agent with a session of its own, calling the tools, each call on a socket of its own
/// (a test that moves the server's clock would pass an idle socket's limit).
class QueryAgent {
 public:
  explicit QueryAgent(AgentServer& server);

  struct Told {
    enum class Kind : std::uint8_t {
      /// No result came: `text` is the answer's body.
      Protocol,
      /// The tool's error text.
      Error,
      /// The results' JSON text.
      Results,
    };
    Kind kind;
    std::string text;
  };
  /// What the agent is told of `sql` on the connection that `connection` names.
  Told query(const std::string& connection, const std::string& sql);
  /// What the agent is told when it calls `tool` with `arguments`, a JSON object's text.
  Told call(std::string_view tool, const std::string& arguments);

 private:
  AgentServer& server_;
  const std::string session_;
};

class RawClient {
 public:
  /// `receive_buffer` makes the socket's room for what the server sends that small, as a client
  /// that doesn't read soon finds it.
  explicit RawClient(std::uint16_t port, std::optional<int> receive_buffer = std::nullopt);

  /// Creates a token, initializes a session and gives the header lines that later requests need.
  std::string open_session(AgentServer& server);
  /// The same with a token of the test's own.
  std::string open_session(std::string_view secret);
  /// Gives the whole response, or the first part of one that is a stream.
  std::string post(std::string_view headers, std::string_view body);
  /// The same, but reads a stream, as a call that took a while is answered, to its last chunk.
  std::string post_to_end(std::string_view headers, std::string_view body);
  /// Sends a POST and reads nothing of its answer.
  void send_post(std::string_view headers, std::string_view body);

  void send(std::string_view bytes);
  /// Says that nothing more will come, and waits for the server to hang up.
  void finish();
  /// The same, but leaves at the first answer that is a stream: a client that only stops sending
  /// is still listening, and a stream goes on until the client leaves.
  void finish_or_leave_stream();

  struct Rest {
    std::string bytes;
    /// The server hung up with a reset, which drops whatever it had yet to send.
    bool reset = false;
  };
  /// Reads until the server hangs up.
  Rest read_to_end();
  /// Whether the server hangs up within `limit`, found without reading anything.
  bool hangs_up_within(std::chrono::milliseconds limit);
  /// The room for what the server sends, as the kernel sized it.
  int receive_buffer() const;

 private:
  bool receive(std::string& into);

  base::UniqueFd socket_;
};

}  // namespace test
