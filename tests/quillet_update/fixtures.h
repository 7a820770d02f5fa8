// What the updater's tests share: a loopback HTTP server for real curl, fresh keys, and release
// folders, archives and manifests signed with them.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "quillet_update/error.h"
#include "quillet_update/format.h"
#include "quillet_update/release/release_folder.h"
#include "quillet_update/release/signing.h"

namespace update_test {

/// Fatal unless it succeeded.
template <class T>
T must(quillet_update::Result<T> result) {
  if (!result) {
    ADD_FAILURE() << result.error().text();
    std::abort();
  }
  if constexpr (!std::is_void_v<T>) return *std::move(result);
}

/// Serves fixed bodies on 127.0.0.1, one connection at a time, each body either with its
/// Content-Length or chunked. Counts the requests for each path.
class HttpServer {
 public:
  HttpServer();
  ~HttpServer();

  /// From the second request on, `later` when it is given.
  void serve(const std::string& path, std::string body, bool chunked = false,
             std::optional<std::string> later = std::nullopt);
  std::string url(const std::string& path) const;
  int requests(const std::string& path) const;

 private:
  void run();
  void answer(int connection);

  struct Route {
    std::string body;
    bool chunked = false;
    std::optional<std::string> later;
  };
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::map<std::string, int> counts_;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

/// A fresh key pair and the public key as the updater reads it.
struct Keys {
  quillet_update::release::KeyPair pair = quillet_update::release::new_key();
  std::vector<quillet_update::format::PublicKey> list() const;
};

/// A small release folder "quillet" inside `parent`: bundle.json, bin/quillet (a script, or a
/// copy of `program`), lib/quillet/x.so and share/doc/readme, signed.
std::string small_folder(const std::string& parent, const std::string& version, const Keys& keys,
                         const std::string& program = "");

/// The manifest text for `zip`, signed, with `changes` applied before signing.
std::string manifest_for(const std::string& zip, const std::string& version,
                         const std::string& archive_url, const Keys& keys,
                         const nlohmann::json& changes = nlohmann::json::object());

std::string read(const std::string& path);
void write(const std::string& path, const std::string& text, unsigned mode = 0644);

}  // namespace update_test
