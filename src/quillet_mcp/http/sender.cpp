/*
 * Queues jobs under a mutex for one thread, which writes them in order with the mutex released and
 * posts each outcome to the job's own executor. A full socket isn't waited for: its job goes back
 * with the count that went, so a slow client doesn't hold up the rest. Destruction joins the
 * thread before it hands back what is left.
 */
#include "quillet_mcp/http/sender.h"

#include <cerrno>
#include <utility>

#include <boost/asio/post.hpp>
#include <pthread.h>
#include <sys/socket.h>

namespace quillet_mcp::http {
namespace {

/// Gives how much went, and why the rest didn't.
std::pair<std::size_t, int> write_all_it_takes(int socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote =
        ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (wrote >= 0) {
      sent += static_cast<std::size_t>(wrote);
    } else if (errno != EINTR) {
      // If 60 of 100 bytes went before the socket filled up, this gives 60 and `EAGAIN`.
      return {sent, errno == EWOULDBLOCK ? EAGAIN : errno};
    }
  }
  return {sent, 0};
}

void hand_back(Sender::Job job, std::size_t sent, int error) {
  boost::asio::post(job.home, [done = std::move(job.done), bytes = std::move(job.bytes), sent,
                               error]() mutable { done(std::move(bytes), sent, error); });
}

}  // namespace

Sender::~Sender() {
  {
    const std::scoped_lock lock(mutex_);
    stopping_ = true;
  }
  wake_.tell(1);
  if (thread_.joinable()) thread_.join();
  for (Job& job : jobs_) hand_back(std::move(job), 0, ECANCELED);
}

void Sender::send(Job job) {
  bool wake = false;
  {
    const std::scoped_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    // Only the first job after the thread went idle has to wake it.
    wake = std::exchange(idle_, false);
    if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
  }
  if (wake) wake_.tell(1);
}

void Sender::run() {
  pthread_setname_np(pthread_self(), "quillet-mcp");
  std::unique_lock lock(mutex_);
  while (true) {
    if (jobs_.empty() && !stopping_) {
      idle_ = true;
      // Reset under the mutex: a `send` that finds `idle_` set tells after this, so its wake-up
      // isn't lost.
      wake_.reset();
      lock.unlock();
      wake_.wait();
      lock.lock();
      continue;
    }
    if (stopping_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    const auto [sent, error] = job.withdrawn->load() ? std::pair<std::size_t, int>(0, ECANCELED)
                                                     : write_all_it_takes(job.socket, job.bytes);
    hand_back(std::move(job), sent, error);
    lock.lock();
  }
}

}  // namespace quillet_mcp::http
