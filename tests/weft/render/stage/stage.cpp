#include "weft/render/stage/stage.h"

namespace weft::render {
namespace {

/// Closes the device while the validation layers can still report what was left on it.
class SharedDevice : public testing::Environment {
 public:
  void TearDown() override { device = {}; }

  gpu::Device device;
};

auto* const shared =
    static_cast<SharedDevice*>(testing::AddGlobalTestEnvironment(new SharedDevice));

}  // namespace

gpu::Device shared_device() {
  if (!shared->device) shared->device = test::validated_device();
  return shared->device;
}

}  // namespace weft::render
