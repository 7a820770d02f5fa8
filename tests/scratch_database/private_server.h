// A database server of its own for one test, which may kill it without troubling any other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/environment.h"

namespace test {

class PrivateServer {
 public:
  /// "postgres" or "mariadb", known as the shared ones are: "quillet" with the password "secret".
  explicit PrivateServer(std::string name);
  ~PrivateServer();

  /// "crash" kills it and brings it back on the same port; "stop" ends it.
  void control(std::string_view verb) const;
  std::uint16_t port() const;

 private:
  TempDir state_;
  std::string name_;
};

}  // namespace test
