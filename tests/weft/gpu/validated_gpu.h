#pragma once

#include "weft/gpu/device.h"
#include "weft/gpu/instance.h"

namespace test {

/// Keeps the validation layer and the CPU driver loaded until exit, so that the leak checker can
/// name them and see what their statics hold. Instances without validation need it too.
void keep_drivers_loaded();

/// An instance on which any complaint of the validation layers fails the running test.
weft::gpu::Instance validated_instance(bool presentation = false);

/// A new device on such an instance.
weft::gpu::Device validated_device();

}  // namespace test
