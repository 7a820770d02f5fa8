/*
 * Sorts adapter indices by device type and power wish, then moves a name match to the front, so
 * every adapter stays in the order as a fallback. The wishes come from environment variables. The
 * reason kept with the order later chooses the words of the log line.
 */
#include "weft/gpu/pick.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <utility>

#include <fmt/core.h>

#include "base/debug_quoted.h"
#include "base/utf8.h"

namespace weft::gpu {
namespace {

constexpr const char* name_variable = "WEFT_GPU_ADAPTER";
constexpr const char* power_variable = "WEFT_GPU_POWER";

std::string_view variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

int rank(DeviceType type, PowerPreference power) {
  // Goes ahead of the integrated GPU, whose enumerator is 0; the other types keep the order of the
  // enum.
  if (power == PowerPreference::High && type == DeviceType::DiscreteGpu) return -1;
  return std::to_underlying(type);
}

bool logging_is_on() {
  const char* value = std::getenv("WEFT_GPU_LOG");
  return value != nullptr && std::string_view(value) != "0";
}

}  // namespace

AdapterWishes AdapterWishes::from_environment() {
  AdapterWishes wishes{.name = std::string(variable(name_variable))};
  // Any other text leaves the power unset, which sorts like Low but is reported as the default.
  if (variable(power_variable) == "low") wishes.power = PowerPreference::Low;
  if (variable(power_variable) == "high") wishes.power = PowerPreference::High;
  return wishes;
}

Pick pick(std::span<const AdapterInfo> adapters, const AdapterWishes& wishes) {
  Pick result{std::vector<size_t>(adapters.size()),
              wishes.power ? PickReason::Power : PickReason::Default};
  std::iota(result.order.begin(), result.order.end(), 0);
  // Stable, so adapters of equal rank stay in the order they were given.
  std::ranges::stable_sort(result.order, {}, [&](size_t index) {
    return rank(adapters[index].type, wishes.power.value_or(PowerPreference::Low));
  });
  if (wishes.name.empty()) return result;

  const std::string wanted = base::utf8::to_lower(wishes.name);
  // Searches the given order, not the ranked one: of two matches, the first listed wins.
  const auto named = std::ranges::find_if(adapters, [&](const AdapterInfo& adapter) {
    return base::utf8::to_lower(adapter.name).contains(wanted);
  });
  if (named != adapters.end()) {
    const auto place =
        std::ranges::find(result.order, static_cast<size_t>(named - adapters.begin()));
    // Shifts the adapters before it back by one and keeps their ranking: naming 1 turns 2, 0, 1
    // into 1, 2, 0.
    std::rotate(result.order.begin(), place, place + 1);
    result.reason = PickReason::Name;
  }
  return result;
}

std::string describe_choice(const AdapterInfo& adapter, PickReason reason) {
  // Both arrays are indexed by enumerator, so they must follow the order of `DeviceType` and
  // `PickReason`.
  constexpr std::array types{"IntegratedGpu", "DiscreteGpu", "VirtualGpu", "Other", "Cpu"};
  constexpr std::array reasons{name_variable, power_variable, "lowest power"};
  return fmt::format("weft: GPU {} (weft backend; Vulkan, {}{}{}): {}",
                     base::debug_quoted(adapter.name), types.at(std::to_underlying(adapter.type)),
                     adapter.driver.empty() ? "" : ", ", adapter.driver,
                     reasons.at(std::to_underlying(reason)));
}

void log_choice(const AdapterInfo& chosen, const Pick& pick, const AdapterWishes& wishes) {
  const bool named = !wishes.name.empty();
  if (named && pick.reason != PickReason::Name) {
    fmt::print(stderr, "weft: no GPU adapter matches {}={}; choosing as usual\n", name_variable,
               base::debug_quoted(wishes.name));
  }
  static std::atomic_flag logged;
  // The flag is tested last, so a call with nothing to log doesn't use up the one line.
  if ((logging_is_on() || (named && pick.order.size() > 1)) && !logged.test_and_set()) {
    fmt::print(stderr, "{}\n", describe_choice(chosen, pick.reason));
  }
}

}  // namespace weft::gpu
