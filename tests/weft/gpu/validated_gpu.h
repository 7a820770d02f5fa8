#pragma once

#include "weft/gpu/device.h"
#include "weft/gpu/instance.h"

namespace test {

/// An instance on which any complaint of the validation layers fails the running test.
weft::gpu::Instance validated_instance(bool presentation = false);

/// A new device on such an instance.
weft::gpu::Device validated_device();

}  // namespace test
