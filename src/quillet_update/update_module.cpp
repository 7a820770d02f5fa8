/*
 * Opens the module once, on the first call, and gives later callers the same stored result,
 * failure included.
 */
#include "quillet_update/update_module.h"

#include "base/shared_module.h"

namespace quillet_update {

Result<const UpdateModule*> update_module() {
  static const auto module =
      base::shared_module::open<UpdateModule>("update", "the update checker's module");
  if (!module) return fail(Error::Kind::Io, module.error());
  return *module;
}

}  // namespace quillet_update
