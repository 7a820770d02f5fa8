// Requests to a real server over a real socket, down to a SQLite database. An input that starts
// with a capital letter is raw HTTP; any other is the body of a well-formed POST.
#include <cstdint>
#include <thread>

#include "base/ascii.h"
#include "base/fatal.h"
#include "quillet_mcp/support/test_agent_server.h"

namespace {

struct Target {
  Target() {
    database.run(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT); INSERT INTO t VALUES (1, 'a')");
    server.add_connection(database, {.access = quillet_policy::model::AgentAccess::AskForWrites,
                                     .statement_timeout_ms = 50});
  }

  test::ScratchDatabase database{test::Dialect::Sqlite};
  test::AgentServer server;
  std::string credentials;
  /// Answers waiting writes at once, since each would otherwise cost two seconds.
  std::jthread developer{[&queue = server.shared().approvals](std::stop_token stop) {
    for (bool approve = false; !stop.stop_requested(); approve = !approve) {
      for (const auto& request : queue.pending()) queue.decide(request.id, {approve});
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Target target;
  const std::uint16_t port = target.server.handle().port();

  // An earlier input may have ended the session; whatever it did, the server must still answer.
  test::RawClient probe(port);
  const std::string pong =
      probe.post(target.credentials, R"({"jsonrpc":"2.0","id":"probe","method":"ping"})");
  base::require(pong.starts_with("HTTP/1.1 "), "the server stopped answering");
  // A refusal ends its connection.
  if (!pong.starts_with("HTTP/1.1 200")) {
    target.credentials = test::RawClient(port).open_session(target.server);
  }

  std::string input(reinterpret_cast<const char*>(data), size);
  test::RawClient client(port);
  if (!input.empty() && base::ascii::is_upper(input[0])) {
    client.send(input.insert(input.find('\n') + 1, target.credentials));
  } else {
    base::require(client.post(target.credentials, input).starts_with("HTTP/1.1 "), "no answer");
  }
  // A stream, such as a GET's, answers until its client leaves, whether or not it still sends.
  client.finish_or_leave_stream();
  return 0;
}
