// A database server of its own for one test, which may kill it without troubling any other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/environment.h"

namespace test {

class PrivateServer {
 public:
  /// "postgres" or "mariadb", known as the shared ones are: "quillet" with the password "secret";
  /// or "keyring", on a bus of its own.
  explicit PrivateServer(std::string name);
  ~PrivateServer();

  /// "crash" kills it and brings it back on the same port; "stop" ends it. A keyring also knows
  /// "pause" and "lock".
  void control(std::string_view verb) const;
  std::uint16_t port() const;
  /// The first setting that it notes for its clients, such as the keyring's bus address.
  std::string address() const;

 private:
  TempDir state_;
  std::string name_;
};

}  // namespace test
