#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "weft/platform/events.h"

// Turns what is dragged in from other applications into the paths that elements accept.
namespace weft::drops {

/// An image is not a file yet, so a name with its extension stands for it.
std::vector<std::string> hover_paths(std::span<const platform::DragItem> items);

/// Images are written to a new private folder, which is left for the application to use. One that
/// cannot be written is left out.
std::vector<std::string> dropped_paths(std::span<const platform::DragItem> items);

/// The name of the file that a URL points at, without its extension, if it is fit for a file.
std::optional<std::string> url_stem(std::string_view url);

}  // namespace weft::drops
