/*
 * Polls or shuts down a driver's connection through a duplicate of its descriptor.
 */
#include "quillet_core/db/socket_watch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

namespace quillet_core::db {

SocketWatch::SocketWatch(int drivers_socket) : socket_(fcntl(drivers_socket, F_DUPFD_CLOEXEC, 0)) {
  fcntl(drivers_socket, F_SETFD, FD_CLOEXEC);  // No child process may inherit a logged-in session.
}

bool SocketWatch::is_quiet() const {
  pollfd watched{.fd = socket_.get(), .events = POLLIN | POLLRDHUP};
  // The zero timeout never blocks, and a failed poll's -1 counts as not quiet.
  return poll(&watched, 1, 0) == 0;
}

void SocketWatch::sever() const {
  // Unlike close, this ends the connection for the driver's descriptor too.
  shutdown(socket_.get(), SHUT_RDWR);
}

}  // namespace quillet_core::db
