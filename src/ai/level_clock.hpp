#pragma once
// Game seconds since the active scene was loaded, which the runtime does not keep itself.
// A load is noticed at the start of the next frame (or at the next question) as a change of
// the active scene, or as the disappearance of the root object that was watched in it (a
// reload of the same scene may reuse the scene's memory, never its objects). Created on first
// use: a clock first asked after a load counts from that moment, so an armed character that
// appears some time into a scene sees a fresh scene once (its first attack waits 0.3 s).
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::ai {

class LevelClock : public platform::FrameSystem {
 public:
  explicit LevelClock(platform::Runtime& runtime);

  double timeSinceLevelLoad();
  void beginFrame() override;

 private:
  bool changed() const;
  void note();
  void watch();  // picks the root object whose disappearance means a reload

  platform::Runtime& runtime_;
  const platform::Scene* scene_ = nullptr;
  platform::Handle<platform::GameObject> watched_;
  bool watching_ = false;  // the scene had a root object to watch
  double loadTime_ = 0;
};

}  // namespace citywide::ai
