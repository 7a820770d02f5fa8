#pragma once

#include "base/files.h"

namespace quillet_core::db {

/// A second descriptor for a driver's socket. It stays valid when the driver closes its own, so
/// another thread can use it safely.
class SocketWatch {
 public:
  explicit SocketWatch(int drivers_socket);

  /// Nothing to read and no hang-up.
  bool is_quiet() const;
  /// Wakes whoever is blocked on the socket, with an error.
  void sever() const;

 private:
  base::UniqueFd socket_;
};

}  // namespace quillet_core::db
