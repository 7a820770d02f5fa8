// The application's side of the updater, on the demo in a window of this process, with an
// updater that has found an update on a loopback server.
#include "quillet/update/update.h"

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <unistd.h>

#include "quillet/ops/agents.h"
#include "quillet/views/support/app_window.h"
#include "quillet_update/fixtures.h"
#include "quillet_update/release/zip_writer.h"
#include "weft/app/shared.h"

namespace quillet::update {
namespace {

namespace updater = quillet_update::updater;
using update_test::must;

/// An updater that holds 0.2.0, ready, and hands installs to a program that does nothing.
std::shared_ptr<updater::Updater> ready_updater(const test::TempDir& temp,
                                                update_test::HttpServer& server,
                                                const update_test::Keys& keys,
                                                const nlohmann::json& changes = {}) {
  update_test::small_folder(temp / "apps", "0.1.0", keys);
  const std::string folder = update_test::small_folder(temp / "release", "0.2.0", keys);
  const std::string zip = temp / "quillet-0.2.0.zip";
  must(quillet_update::release::write_zip(zip,
                                          must(quillet_update::release::folder_entries(folder))));
  server.serve("/q.zip", update_test::read(zip));
  server.serve("/latest.json",
               update_test::manifest_for(zip, "0.2.0", server.url("/q.zip"), keys, changes));
  auto running = std::make_shared<updater::Updater>(
      updater::Config{.manifest_url = server.url("/latest.json"),
                      .keys = keys.list(),
                      .bundle = temp / "apps/quillet",
                      .state_dir = temp / "state",
                      .download_dir = temp / "cache",
                      .version = must(quillet_update::decide::parse_version("0.1.0")),
                      .program = "/bin/true"},
      nullptr);
  running->check_once(false);
  return running;
}

TEST(Restart, WaitsForTheAnswerToAnApprovalAndSaysSoOnce) {
  const test::TempDir temp;
  update_test::HttpServer server;
  const update_test::Keys keys;
  const auto running = ready_updater(temp, server, keys);
  ASSERT_TRUE(std::holds_alternative<updater::state::Ready>(running->status().state));
  test::AppWindow window("data");
  // The window of this process runs no host, so the test runs what the waiting thread queues.
  const auto shared = std::make_shared<weft::app::Shared>();
  use(running, Handle(shared));
  window.update([](App& app) { app.toasts.clear(); });
  EXPECT_TRUE(window.shows("Update ready · Restart", "nav-update"));
  ASSERT_FALSE(window.app.approvals.requests.empty());
  for (int presses = 0; presses < 2; ++presses)
    window.update([](App& app, weft::el::Tx& tx) { request_restart(app, tx); });
  ASSERT_EQ(window.app.toasts.size(), 1u);
  EXPECT_EQ(window.app.toasts[0].text, "Restarting when you're done");
  const std::uint64_t waiting_toast = window.app.toasts[0].id;
  EXPECT_EQ(window.app.toasts[0].detail,
            "Quillet restarts to update as soon as that's done: an agent's write is waiting for "
            "your approval.");
  EXPECT_TRUE(window.shows("Restarting for 0.2.0 when done", "nav-update"));
  EXPECT_FALSE(std::holds_alternative<updater::state::Installing>(running->status().state));

  // Once every approval is answered, one of the waiting thread's checks installs; how soon
  // depends on the machine, so only that it does is asserted.
  while (!window.app.approvals.requests.empty()) {
    const base::Uuid id = window.app.approvals.requests[0].id;
    window.update([id](App& app) { ops::decide(app, id, true); });
    window.wait_for_loads();
    window.wait_until([&] {
      return window.app.approvals.requests.empty() || window.app.approvals.requests[0].id != id;
    });
  }
  window.wait_until([&] {
    shared->run_updates(window.runtime);
    return std::holds_alternative<updater::state::Installing>(running->status().state);
  });
  EXPECT_FALSE(RESTART_PENDING);
  EXPECT_TRUE(std::holds_alternative<updater::state::Installing>(running->status().state));
  EXPECT_THAT(update_test::read(temp / "state/update.log"),
              testing::HasSubstr("handed 0.2.0 to the installer (relaunch: true)"));
  for (const state::Toast& toast : window.app.toasts) {
    EXPECT_NE(toast.text, "Couldn't install the update");
    EXPECT_TRUE(toast.id == waiting_toast || toast.text != "Restarting when you're done");
  }
}

// With no download page, the row can only say so: there is nothing to restart into.
TEST(Footer, AnUpdateToInstallByHandWithoutADownloadPageSaysSo) {
  const test::TempDir temp;
  update_test::HttpServer server;
  const update_test::Keys keys;
  const auto running = ready_updater(temp, server, keys, {{"min_supported_version", "0.2.0"}});
  const updater::Status status = running->status();
  const auto* manual = std::get_if<updater::state::ManualInstall>(&status.state);
  ASSERT_TRUE(manual && !manual->download_page);
  test::AppWindow window("data");
  use(running);
  window.update([](App& app) {
    app.toasts.clear();
    app.approvals.requests.clear();
  });
  ASSERT_TRUE(window.shows("Update available · Download", "nav-update"));
  window.run_for(1);  // The rows below make room for it.
  for (bool busy : {false, true}) {
    window.update([busy](App& app) {
      app.toasts.clear();
      app.sql.running = busy;
    });
    ASSERT_EQ(busy_reason(window.app).has_value(), busy);
    window.click("nav-update");
    ASSERT_EQ(window.app.toasts.size(), 1u);
    EXPECT_EQ(window.app.toasts[0].text, "Quillet 0.2.0 is available");
    EXPECT_FALSE(RESTART_PENDING);
  }
}

// A tool that works with a running Quillet marks that in the cache folder, by that Quillet's
// process id; another process's mark holds nothing back.
TEST(Restart, WaitsWhileAToolMarksThisProcessBusy) {
  const test::TempDir cache;
  test::AppWindow window("data");
  window.update([](App& app) { app.approvals.requests.clear(); });
  const std::filesystem::path marks = cache / "quillet/busy";
  std::filesystem::create_directories(marks);
  setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
  const auto reason = [&] { return busy_reason(window.app).value_or("none"); };
  EXPECT_EQ(reason(), "none");
  update_test::write(marks / std::to_string(getpid() + 1), "");
  EXPECT_EQ(reason(), "none");
  update_test::write(marks / std::to_string(getpid()), "");
  EXPECT_EQ(reason(), "work is in progress");
  std::filesystem::remove(marks / std::to_string(getpid()));
  EXPECT_EQ(reason(), "none");
  unsetenv("XDG_CACHE_HOME");
}

}  // namespace
}  // namespace quillet::update
