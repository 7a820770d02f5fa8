// A whole `query` call against PostgreSQL on loopback: HTTP, check, guard, JSON and audit.
#include <atomic>
#include <deque>
#include <thread>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <libpq-fe.h>

#include "base/fatal.h"
#include "quillet_mcp/support/test_agent_server.h"
#include "support/measure.h"

namespace {

using namespace test;

std::string query_request(std::string_view sql, int id = 0) {
  return fmt::format(R"({{"jsonrpc":"2.0","id":{},"method":"tools/call","params":{{"name":"query",)"
                     R"("_meta":{{"progressToken":1}},"arguments":["postgres","{}"]}}}})",
                     id, sql);
}

struct Setup {
  Setup() {
    database.run(R"(CREATE TABLE t AS SELECT n AS id, 'someone@example.com' AS name,
        (n / 7.0)::float8 AS ratio, now() AS at, 'a short note' AS note FROM generate_series(1, 500) n;
        ALTER TABLE t ADD PRIMARY KEY (id))");
    server.add_connection(database, {.access = quillet_policy::model::AgentAccess::AskForWrites});
  }

  void query(const std::string& request) {
    base::require(client.post(headers, request).ends_with("\"isError\":false}}"),
                  "the query failed");
  }

  ScratchDatabase database{Dialect::Postgres};
  AgentServer server;
  RawClient client{server.handle().port()};
  std::string headers = client.open_session(server);
};

void query_call(benchmark::State& state) {
  Setup setup;
  std::deque<RawClient> writers;
  for (int id = 1; id <= state.range(1); ++id) {
    writers.emplace_back(setup.server.handle().port())
        .post(setup.headers, query_request("DELETE FROM t", id));
  }

  const auto& config = setup.database.config();
  const std::shared_ptr<PGconn> bare(
      PQsetdbLogin(config.host.c_str(), std::to_string(config.port).c_str(), "", "",
                   config.database.c_str(), config.user.c_str(),
                   setup.database.password()->c_str()),
      PQfinish);
  const std::string sql = fmt::format("SELECT * FROM t WHERE id <= {}", state.range(0));
  const std::string request = query_request(sql);
  Timings bare_times;
  Timings call_times;
  for (auto _ : state) {
    bare_times.measure([&] { PQclear(PQexec(bare.get(), sql.c_str())); });
    call_times.measure([&] { setup.query(request); });
  }
  state.counters["bare_ms"] = bare_times.median_ms();
  state.counters["extra_ms"] = call_times.median_ms() - bare_times.median_ms();
}
BENCHMARK(query_call)
    ->ArgNames({"rows", "waiting_writes"})
    ->Args({1, 0})
    ->Args({500, 0})
    ->Args({1, 200})
    ->Iterations(2000);

// The same path without a statement: HTTP, session, a worker, the store, audit and the answer.
void catalogue_call(benchmark::State& state) {
  Setup setup;
  const std::string request =
      R"({"jsonrpc":"2.0","id":0,"method":"tools/call","params":{"name":"list_connections"}})";
  Timings times;
  for (auto _ : state) times.measure([&] { setup.query(request); });
  state.counters["call_ms"] = times.median_ms();
}
BENCHMARK(catalogue_call)->Iterations(2000);

// 32 agents call at once while tokens are being created, so that every check finds the token file
// changed and reads it again. Meanwhile a request without a token, which the I/O thread answers at
// once, shows whether anything it has to do waits behind those checks.
void agents_at_once(benchmark::State& state) {
  constexpr int kAgents = 32;
  constexpr int kCallsEach = 100;
  Setup setup;
  const auto& store = setup.server.shared().store;
  for (int i = 0; i < 2000; ++i) must(store->create_agent_token(fmt::format("spare {}", i)));
  const std::string request =
      R"({"jsonrpc":"2.0","id":0,"method":"tools/call","params":{"name":"list_connections"}})";

  Timings calls;
  Timings refusals;
  for (auto _ : state) {
    std::atomic<int> running = kAgents;
    std::vector<Timings> each(kAgents);
    std::vector<std::jthread> agents;
    for (int agent = 0; agent < kAgents; ++agent) {
      agents.emplace_back([&, agent] {
        RawClient client(setup.server.handle().port());
        const std::string headers = client.open_session(setup.server);
        for (int call = 0; call < kCallsEach; ++call) {
          each[agent].measure([&] {
            base::require(client.post(headers, request).contains("\"isError\":false"),
                          "the call failed");
          });
        }
        --running;
      });
    }
    std::jthread changes([&] {
      for (int i = 0; running > 0; ++i) must(store->create_agent_token(fmt::format("new {}", i)));
    });
    while (running > 0) {
      // A refusal ends its connection, so each stranger comes anew.
      refusals.measure([&] {
        RawClient stranger(setup.server.handle().port());
        base::require(stranger.post("", request).starts_with("HTTP/1.1 401"), "not refused");
      });
    }
    agents.clear();
    for (const Timings& timings : each) calls.add(timings);
  }
  state.counters["call_ms"] = calls.median_ms();
  state.counters["call_p99_ms"] = calls.quantile_ms(0.99);
  state.counters["refusal_ms"] = refusals.median_ms();
  state.counters["refusal_p99_ms"] = refusals.quantile_ms(0.99);
}
BENCHMARK(agents_at_once)->Iterations(1)->UseRealTime();

void memory_over_100000_calls(benchmark::State& state) {
  Setup setup;
  const std::string request = query_request("SELECT * FROM t WHERE id = 1");
  for (int warm_up = 0; warm_up < 2000; ++warm_up) setup.query(request);
  const double before = process_memory_mb("VmRSS");
  for (auto _ : state) setup.query(request);
  state.counters["growth_mb"] = process_memory_mb("VmRSS") - before;
}
BENCHMARK(memory_over_100000_calls)->Iterations(100'000);

}  // namespace
