// Media that the tests make with the ffmpeg program.
#pragma once

#include <string>

namespace weft::video::clips {

/// Runs the ffmpeg program quietly, failing the test if it fails; the caller quotes the arguments.
void run_ffmpeg(const std::string& arguments);

/// 96 × 16 pixels, 25 frames a second for 2 seconds, lossless: frame n shows n in six bars of 16
/// pixels, the highest bit first, white for 1. Written to `bars`, and to `turned` with the same
/// frames and a display matrix that turns them a quarter.
void make_bars(const std::string& bars, const std::string& turned);

}  // namespace weft::video::clips
