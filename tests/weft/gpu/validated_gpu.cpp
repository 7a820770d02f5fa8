/*
 * Opens instances and devices for tests: a validation message becomes a failure of the running
 * test, and a missing driver or device ends in base::fatal, since no test could go on.
 */
#include "weft/gpu/validated_gpu.h"

#include <gtest/gtest.h>

#include "base/fatal.h"

namespace test {

weft::gpu::Instance validated_instance(bool presentation) {
  auto instance = weft::gpu::Instance::create(
      {.presentation = presentation,
       .validation = [](std::string_view message) { ADD_FAILURE() << message; }});
  if (!instance) base::fatal(instance.error());
  return *instance;
}

weft::gpu::Device validated_device() {
  const auto adapters = validated_instance().adapters();
  if (adapters.empty()) base::fatal(weft::gpu::driver_advice);
  // The first adapter listed is taken, whatever its kind.
  auto device = adapters.front().open_device();
  if (!device) base::fatal(device.error());
  return *device;
}

}  // namespace test
