#include "quillet_core/db/stop.h"

#include <utility>

namespace quillet_core::db {

void Stop::request() {
  const std::scoped_lock lock(mutex_);
  requested_ = true;
  if (sever_) sever_();
}

bool Stop::requested() const {
  const std::scoped_lock lock(mutex_);
  return requested_;
}

void Stop::attach(std::function<void()> sever) {
  const std::scoped_lock lock(mutex_);
  sever_ = std::move(sever);
  if (requested_) sever_();
}

void Stop::detach() {
  const std::scoped_lock lock(mutex_);
  sever_ = nullptr;
}

}  // namespace quillet_core::db
