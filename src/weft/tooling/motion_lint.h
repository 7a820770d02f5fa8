#pragma once

#include <memory>
#include <string>

#include "weft/motion_gate/sampler.h"
#include "weft/tooling/outcome.h"

namespace weft::runtime {
class Runtime;
}

namespace weft::tooling {

/// The motion lint of a headless run, on when `WEFT_MOTION_GATE` names a report file.
class MotionLint {
 public:
  /// None unless the environment asks for it.
  static std::unique_ptr<MotionLint> from_environment(runtime::Runtime& runtime, double fps);

  MotionLint(runtime::Runtime& runtime, std::string report, double fps);

  motion_gate::Sampler& sampler() { return sampler_; }
  /// So that the next sample holds that step's commits alone, and paint leaves no cached layer
  /// out of the picture that the lint rasterises.
  void before_step();
  /// After a timeline frame; `awake` is the step's answer.
  void frame(bool awake) { sampler_.frame(runtime_, awake); }
  /// Writes the evidence that was asked for, then the report.
  Outcome<> finish();

 private:
  runtime::Runtime& runtime_;
  const std::string report_;
  motion_gate::Sampler sampler_;
};

}  // namespace weft::tooling
