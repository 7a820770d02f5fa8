#pragma once

namespace weft {

/// The time that scene and story code reads while it is being built: a time in seconds and the
/// frame interval. Zero unless someone, such as the playground, sets it for a while.
struct SceneClock {
  double time = 0;
  double interval = 0;
};

inline thread_local SceneClock SCENE_CLOCK{};

/// Sets the thread's scene clock for as long as it lives.
class SceneClockScope {
 public:
  explicit SceneClockScope(SceneClock clock) : previous_(SCENE_CLOCK) { SCENE_CLOCK = clock; }
  SceneClockScope(const SceneClockScope&) = delete;
  SceneClockScope& operator=(const SceneClockScope&) = delete;
  ~SceneClockScope() { SCENE_CLOCK = previous_; }

 private:
  SceneClock previous_;
};

}  // namespace weft
