#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/gpu/instance.h"

namespace weft::gpu {

enum class PowerPreference : uint8_t { Low, High };

/// What the user asks of the choice of adapter.
struct AdapterWishes {
  /// Reads `WEFT_GPU_ADAPTER`, and `WEFT_GPU_POWER` ("low" or "high"). `WEFT_GPU_BACKEND` has
  /// nothing to choose from: "vulkan" is the only backend, and so also the default.
  static AdapterWishes from_environment();

  /// Part of an adapter's name, in any case.
  std::string name;
  std::optional<PowerPreference> power;
};

enum class PickReason : uint8_t { Name, Power, Default };

struct Pick {
  /// Indices of all the adapters, best first. Unless it is named, a CPU comes last.
  std::vector<size_t> order;
  PickReason reason = PickReason::Default;
};

Pick pick(std::span<const AdapterInfo> adapters, const AdapterWishes& wishes);

/// The line that `WEFT_GPU_LOG` asks for.
std::string describe_choice(const AdapterInfo& adapter, PickReason reason);

/// Tells standard error of a name that matched nothing. Once per process, also tells it the choice:
/// when `WEFT_GPU_LOG` is set and not "0", or a name was given and there were several adapters.
void log_choice(const AdapterInfo& chosen, const Pick& pick, const AdapterWishes& wishes);

}  // namespace weft::gpu
