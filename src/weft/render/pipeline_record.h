#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "weft/render/pipeline_cache.h"

namespace weft::render {

/// The pipelines that a window's first frames needed, remembered in the program's cache folder so
/// that the next start makes them before the window asks. A record holds for one adapter with one
/// build of its driver, and for one build of the shaders; read under any other, or damaged, it is
/// no record. Only the programs that draw instances are kept.
struct PipelineRecord {
  /// The format of the window's frames.
  gpu::Format window_format = gpu::Format::Bgra8UnormSrgb;
  /// In ascending order, so that equal records compare equal.
  std::vector<PipelineKey> keys;

  /// The record of these pipelines; those of other programs than `Quads` are left out.
  static PipelineRecord of(gpu::Format window_format, std::span<const PipelineKey> keys);

  /// `adapter` is `gpu::AdapterInfo::identity`.
  static std::optional<PipelineRecord> parse(std::string_view text, std::string_view adapter);
  std::string text(std::string_view adapter) const;

  static std::optional<PipelineRecord> read(const std::string& path, std::string_view adapter);
  /// Creates the file's folder if need be.
  base::FileResult<void> write(const std::string& path, std::string_view adapter) const;

  bool operator==(const PipelineRecord&) const = default;
};

/// Where a program of this identifier keeps its record; none for a user without a cache folder.
std::optional<std::string> pipeline_record_path(std::string_view identifier);

/// What the driver compiled for the pipelines of the last launch (`gpu::Device::pipeline_cache`),
/// kept beside the record at `record_path`. Empty when there is none; the device checks whose it
/// is.
std::vector<std::byte> read_pipeline_cache(const std::string& record_path);
/// Replaces the file as a whole, unless it holds `data` already or `data` is empty.
base::FileResult<void> write_pipeline_cache(const std::string& record_path,
                                            std::span<const std::byte> data);

/// What a window's first frame always needs, for a start without a record, on a device of this
/// type and into frames of this format. Any other variant is made only once a frame finds it worth
/// making, since one made ahead would be drawn with, and so remembered, whether it paid or not.
PipelineRecord usual_pipelines(gpu::DeviceType type, gpu::Format window_format);

/// What a first frame without a record is likely to take besides: the whole shader, which can
/// draw any list, the variant for boxes alone, and those for shadows and gradients in a soft clip,
/// as a scrolled view's faded edges make them. For `PipelineCache::make_aside`, so that making them
/// ahead changes no choice.
std::vector<PipelineKey> likely_pipelines(gpu::DeviceType type, gpu::Format window_format);

/// What draws text with colour glyphs among it, as emoji are drawn, where that is not the usual
/// pipeline. A start makes it aside while its other pipelines are made, so that the first frame
/// that shows an emoji finds it ready, and the compiler's code it runs is given back with theirs.
std::optional<PipelineKey> colour_text_pipeline(gpu::DeviceType type, gpu::Format window_format);

}  // namespace weft::render
