/*
 * Connects a headless run to the motion gate. The sampler gathers a recording frame by frame, with
 * before_step called ahead of each step, and finish turns the recording into evidence and a text
 * report.
 */
#include "weft/tooling/motion_lint.h"

#include "base/files.h"
#include "base/folders.h"
#include "weft/display/display_list.h"
#include "weft/motion_gate/check/check.h"
#include "weft/motion_gate/gate.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/runtime.h"

namespace weft::tooling {

std::unique_ptr<MotionLint> MotionLint::from_environment(runtime::Runtime& runtime, double fps) {
  auto report = base::environment_variable("WEFT_MOTION_GATE");
  // Null when the variable is unset, so callers have to test the pointer.
  if (!report) return nullptr;
  return std::make_unique<MotionLint>(runtime, std::move(*report), fps);
}

MotionLint::MotionLint(runtime::Runtime& runtime, std::string report, double fps)
    : runtime_(runtime),
      report_(std::move(report)),
      sampler_(runtime.output().viewport.width, runtime.output().viewport.height, fps) {}

void MotionLint::before_step() {
  runtime_.forget_resident_layers();
}

Outcome<> MotionLint::finish() {
  const auto& recording = sampler_.recording();
  // An error here returns early, and no report is written.
  if (auto written = motion_gate::gate::evidence("", recording, report_); !written) {
    return std::unexpected(written.error());
  }
  std::string text;
  for (const auto& finding : motion_gate::check::check(recording)) text += finding.text() + '\n';
  // Without findings the report is written all the same, as an empty file.
  if (auto written = base::write_file(report_, text); !written) {
    return std::unexpected(written.error().message());
  }
  return {};
}

}  // namespace weft::tooling
