#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "quillet/ops/pump.h"
#include "quillet/views/shared/ui.h"
#include "weft_kit/controls/select.h"

namespace quillet::views {

/// Values, each with the words that stand for it.
template <class T>
using Choices = std::vector<std::pair<std::string, T>>;

/// A select over values, whose menu is open while `App::open_select` holds its key.
/// `on_choose(app, value)` is called only for a value other than the current one.
template <class T, class OnChoose>
weft_kit::Select choice(const App& app, const std::string& key, Choices<T> choices,
                        const std::type_identity_t<T>& current, OnChoose on_choose) {
  std::vector<std::string> labels;
  weft_kit::Select::Value shown;
  for (const auto& [label, value] : choices) {
    labels.push_back(label);
    if (value == current) shown = label;
  }
  return weft_kit::Select(key, std::move(labels))
      .current(shown)
      .open(app.open_select == key)
      .on_toggle([key](App& later) { ops::toggle_select(later, key); })
      .on_dismiss(ops::close_select)
      .on_choose([=, choices = std::move(choices)](App& later, const std::string& label) {
        ops::close_select(later);
        const auto chosen = std::ranges::find(choices, label, &Choices<T>::value_type::first);
        if (chosen->second != current) on_choose(later, chosen->second);
      });
}

}  // namespace quillet::views
