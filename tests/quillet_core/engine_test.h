#pragma once

#include <gmock/gmock.h>

#include "scratch_database/scratch_database.h"

namespace test {

/// Runs on each of the three engines, in a fresh database.
class EngineTest : public testing::TestWithParam<Dialect> {
 protected:
  bool on(Dialect dialect) const { return GetParam() == dialect; }

  std::string pick(std::string postgres, std::string mysql, std::string sqlite) const {
    return on(Dialect::Postgres) ? postgres : on(Dialect::MySql) ? mysql : sqlite;
  }

  ScratchDatabase scratch{GetParam()};
  /// It has one connection, so that whatever a call leaves in the session meets the next call.
  quillet_core::db::Db db =
      must(quillet_core::db::Db::connect_with_pool_size(scratch.config(), scratch.password(), 1));
};

/// The full text of a result's error.
template <class T>
std::string error_of(const quillet_core::Result<T>& result) {
  return result ? "no error" : result.error().display();
}

}  // namespace test
