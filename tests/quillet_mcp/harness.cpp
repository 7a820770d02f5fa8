// An agent server over one scratch database per engine. It prints how to reach them, then answers
// each line of its input, a JSON array of a command and its arguments, with one line of JSON. What
// it prints first also says whether it was built with the checkers, and where the address checker
// keeps its shadow.
//
// `--descriptors SOFT:HARD` starts it under those limits on open descriptors, and `--audit PATH`
// keeps its audit log there. `policy`, `delete` and `undelete` change the store as another process
// would, unseen until `rules_changed` tells the server or a second passes on its clock. `hold` runs
// a statement in a transaction of the developer's own, such as one that takes a lock, and keeps it
// open until `release`. `hold_checks` keeps the policy checks of texts that hold "held_check" at
// work until their calls are stopped, and `checks` counts them; `rereads` counts the reads of the
// schema again. `stop later` stops the server as the program quits, while commands still come;
// `stall keyring` makes reads of passwords wait without end, and `watch teardown` leaves a file in
// the temporary folder, named for the process, if the exit handlers run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

#include "base/fatal.h"
#include "base/files.h"
#include "base/teardown.h"
#include "quillet_core/db/connection.h"
#include "quillet_mcp/support/test_agent_server.h"

namespace {

using Json = nlohmann::ordered_json;
using test::must;

/// The ranges of address space where the checker built in keeps its records, as [start, end).
Json checker_shadow() {
  Json ranges = Json::array();
#if defined(__SANITIZE_ADDRESS__)
  std::size_t scale = 0, offset = 0;
  __asan_get_shadow_mapping(&scale, &offset);
  ranges.push_back({offset, offset + ((std::size_t{1} << 47) >> scale)});
#elif defined(__SANITIZE_THREAD__) && defined(__x86_64__)
  // The thread checker has no call that names them, but on x86-64 Linux reserves them at fixed
  // places: its shadow of every word, then its record of allocations and locks. Each must start a
  // mapping, or the runtime has moved them and a scan would read terabytes or skip the program's.
  constexpr std::pair<std::size_t, std::size_t> kRecords[] = {{0x0100'0000'0000, 0x2000'0000'0000},
                                                              {0x3000'0000'0000, 0x4000'0000'0000}};
  const std::string maps = "\n" + base::read_file("/proc/self/maps").value();
  for (const auto& [start, end] : kRecords) {
    if (!maps.contains(fmt::format("\n{:x}-", start))) {
      base::fatal(fmt::format("the thread checker keeps no records at {:#x}", start));
    }
    ranges.push_back({start, end});
  }
#endif
  return ranges;
}

class Harness {
 public:
  explicit Harness(std::optional<std::string> audit) : server_(std::move(audit)) {
    for (const test::Dialect dialect : test::all_dialects) {
      const auto entry = databases_.try_emplace(std::string(stored_name(dialect)), dialect).first;
      server_.add_connection(entry->second, {});
    }
  }
  ~Harness() {
    if (stopping_.joinable()) stopping_.join();
  }

  Json describe() {
    Json facts{{"url", server_.handle().url()}, {"auditPath", server_.audit_path()}};
    for (const auto& [name, database] : databases_) {
      const auto schema = database.table("").schema;
      facts["connections"][name] = {{"id", database.config().id.text()},
                                    {"schema", schema ? Json(*schema) : Json()}};
    }
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    facts["checked"] = true;
#endif
    // A checker's records of the program's memory: terabytes of address space whose bytes are its
    // own marks, never the program's data, so a scan of memory for text skips them.
    facts["checkerShadow"] = checker_shadow();
    return facts;
  }

  Json obey(const std::string& command, const Json& first, const Json& second) {
    auto& store = *server_.shared().store;
    const auto id = [&] { return base::Uuid::parse(first.get<std::string>()).value(); };
    if (command == "sql") return databases_.at(first).run(second.get<std::string>());
    if (command == "pending") return pending();
    if (command == "wakes") return server_.wakes();
    if (command == "checks") {
      const auto counts = server_.checks().counts();
      return {{"begun", counts.begun},
              {"ended", counts.ended},
              {"held", counts.held},
              {"stopped", counts.stopped}};
    }
    if (command == "rereads") return server_.checks().counts().rereads;
    if (command == "keyring waits") return server_.keyring_waits();
    if (command == "trouble") return server_.shared().audit.trouble().value_or("");
    if (command == "tampered") return server_.shared().audit.tampered().value_or("");
    if (command == "recent") return recent(first);
    if (command == "token") {
      const auto token = must(store.create_agent_token(first));
      return {{"id", token.record.id.text()}, {"secret", token.secret}};
    }

    if (command == "hold") {
      const auto& config = databases_.at(first).config();
      const quillet_core::db::Endpoint endpoint{quillet_core::store::Coordinates::of(config),
                                                databases_.at(first).password(), config.ssl};
      held_ = must(quillet_core::db::db_result(quillet_core::db::connect_postgres(endpoint)));
      for (const std::string& sql : {std::string("BEGIN"), second.get<std::string>()})
        must(quillet_core::db::db_result(held_->run(sql)));
    } else if (command == "release") {
      must(quillet_core::db::db_result(held_->run("COMMIT")));
      held_ = nullptr;
    } else if (command == "revoke") {
      must(store.revoke_agent_token(id()));
      if (second != false) server_.handle().tokens_changed();
    } else if (command == "policy") {
      must(store.set_policy(databases_.at(first).config().id,
                            quillet_policy::model::policy_from_json(second).value()));
    } else if (command == "rules_changed") {
      server_.handle().rules_changed();
    } else if (command == "delete") {
      const auto& database = databases_.at(first);
      deleted_[first] = must(store.connection(database.config().id)).value();
      must(store.delete_connection(database.config().id));
    } else if (command == "undelete") {
      must(store.save_connection(deleted_.at(first), databases_.at(first).password()));
    } else if (command == "login") {
      auto config = must(store.connection(databases_.at(first).config().id)).value();
      config.user = second.at("user");
      must(store.save_connection(config, second.at("password").get<std::string>()));
    } else if (command == "approve") {
      // What the developer is told of the write once the server has taken it up.
      using quillet_mcp::approvals::Outcome;
      const Outcome outcome =
          server_.shared()
              .approvals.decide(id(), quillet_mcp::approvals::Decision::approve())
              .get();
      return outcome.kind == Outcome::Kind::Running ? Json{{"running", true}}
                                                    : Json{{"not_run", outcome.reason}};
    } else if (command == "deny") {
      server_.shared().approvals.decide(id(), quillet_mcp::approvals::Decision::deny(second));
    } else if (command == "hold_checks") {
      server_.checks().hold(first.get<bool>());
    } else if (command == "hold_clock") {
      server_.hold_clock(first.get<bool>());
    } else if (command == "watch teardown") {
      // Leaves a file behind if the exit handlers run, which they mustn't under a thread that
      // couldn't be stopped.
      std::atexit([] {
        const std::string marker =
            fmt::format("{}/quillet-harness-{}.teardown", P_tmpdir, static_cast<int>(getpid()));
        (void)base::write_file(marker, "");
      });
    } else if (command == "stall keyring") {
      server_.stall_keyring();
    } else if (command == "skip") {
      server_.skip(std::chrono::seconds(first.get<int>()));
    } else if (command == "stop" && first == "later") {
      // As the program quits, while the developer may still act on the databases.
      stopping_ = std::thread([this] { server_.handle().stop(); });
    } else if (command == "stop") {
      server_.handle().stop();
    } else {
      std::abort();
    }
    return {};
  }

 private:
  /// What the Activity view would list.
  Json recent(std::size_t count) const {
    Json list = Json::array();
    for (const auto& entry : must(server_.shared().audit.recent(count))) {
      list.push_back({{"agent", entry.agent},
                      {"outcome", stored_name(entry.outcome.kind)},
                      {"sql", entry.sql.value_or("").substr(0, 64)},
                      {"size", entry.sql.value_or("").size()}});
    }
    return list;
  }

  Json pending() const {
    Json list = Json::array();
    for (const auto& request : server_.shared().approvals.pending()) {
      list.push_back({{"id", request.id.text()},
                      {"agent", request.agent},
                      {"sql", request.sql},
                      {"tables", request.tables},
                      {"explanation", request.explanation}});
    }
    return list;
  }

  std::map<std::string, test::ScratchDatabase> databases_;
  /// As they were stored when they were deleted.
  std::map<std::string, quillet_core::store::ConnectionConfig> deleted_;
  test::AgentServer server_;
  /// PostgreSQL's only.
  std::unique_ptr<quillet_core::db::Connection> held_;
  std::thread stopping_;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<std::string> audit;
  for (int arg = 1; arg + 1 < argc; arg += 2) {
    if (std::strcmp(argv[arg], "--audit") == 0) audit = argv[arg + 1];
    if (std::strcmp(argv[arg], "--descriptors") == 0) {
      unsigned soft = 0, hard = 0;
      if (std::sscanf(argv[arg + 1], "%u:%u", &soft, &hard) != 2) return 2;
      const rlimit limit{soft, hard};
      if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
    }
  }
  {
    Harness harness(audit);
    std::cout << harness.describe() << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
      Json words = Json::parse(line);
      words[2];  // Pads the array with nulls.
      std::cout << harness.obey(words[0], words[1], words[2]) << std::endl;
    }
  }
  // As the program ends.
  base::end_process(0);
}
