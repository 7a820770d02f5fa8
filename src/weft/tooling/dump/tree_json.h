#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

namespace weft::runtime {
class Runtime;
}
namespace weft::video {
struct Snapshot;
}

namespace weft::tooling {

/// What the window shows at `time`: its elements, and its window-wide state. Never secret text.
nlohmann::json tree_json(const runtime::Runtime& runtime, double time);

/// An element's video or audio, as the tree shows it.
nlohmann::json video_json(const video::Snapshot& video);

/// Texts on screen may be any bytes; those that aren't UTF-8 are replaced.
std::string json_text(const nlohmann::json& json, int indent = -1);

}  // namespace weft::tooling
