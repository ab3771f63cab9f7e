#pragma once
// Animators: named parameters, layer weights, root motion, override clips, and clips whose
// events call named methods on the object at their times. There is no skeleton; the state the
// game drives and reads is real.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

struct AnimationEvent {
  double time;         // seconds into the clip, within 0..length
  std::string method;  // sent as a message to the animator's object
};

struct AnimationClipDef {
  std::string name;
  double length = 1;  // seconds, > 0
  bool loop = false;
  std::vector<AnimationEvent> events;
};

// Parameters need no declaring: any name can be set, and one never set reads as 0 / false.
// With no state machine to consume them, triggers stay set until reset.
class Animator final : public Component {
 public:
  CITYWIDE_FIELDS(Animator);
  bool applyRootMotion = false;
  float speed = 1;  // playback rate in game time; values below 0 are taken as 0

  void setInteger(std::string_view name, int v);
  void setFloat(std::string_view name, float v);
  void setBool(std::string_view name, bool v);
  void setTrigger(std::string_view name);
  void resetTrigger(std::string_view name);
  int getInteger(std::string_view name) const;
  float getFloat(std::string_view name) const;
  bool getBool(std::string_view name) const;
  bool isTriggerSet(std::string_view name) const;
  // How many times a trigger has been set since the animator was created.
  int triggerCount(std::string_view name) const;

  // Layer 0 weighs 1 and other layers 0 until set. Negative layers are reported and ignored.
  void setLayerWeight(int layer, float weight);  // kept within 0..1
  float getLayerWeight(int layer) const;

  // Clips this animator can play, and an override table (clip name -> replacement clip).
  // A clip with a length that is not > 0 or an event outside 0..length is reported and not
  // added; adding a name again replaces that clip, restarting it if it is the one playing.
  void addClip(AnimationClipDef clip);
  // One level deep: the replacement's own override, if any, is not followed. An empty
  // replacement removes the override. The clip already playing is not changed.
  void overrideClip(std::string_view original, std::string_view replacement);
  // Starts a clip (by name, after overrides) from its beginning on layer 0; its events fire
  // as it plays, in game time scaled by `speed`, each once per pass through the clip (again
  // on every loop of a looping clip). Unknown names log one error each and change nothing.
  void play(std::string_view clip);
  // The clip being played (after overrides); it stays current, held at its end, once a
  // non-looping clip has finished.
  const std::string& currentClip() const { return current_; }
  double clipTime() const { return clipTime_; }
  bool isClipFinished() const { return finished_; }

 protected:
  void update() override;

 private:
  // Sends the events of the current clip from nextEvent_ up to `until` seconds into it.
  // False when a handler started another clip, replaced this one, or switched the animator
  // off; the caller then stops advancing this frame.
  bool fireUntil(double until);

  std::map<std::string, int, std::less<>> ints_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, bool, std::less<>> bools_;
  std::map<std::string, bool, std::less<>> triggers_;
  std::map<std::string, int, std::less<>> triggerCounts_;
  std::map<int, float> layerWeights_;
  std::map<std::string, AnimationClipDef, std::less<>> clips_;
  std::map<std::string, std::string, std::less<>> overrides_;
  std::string current_;
  const AnimationClipDef* playing_ = nullptr;  // into clips_; null until a clip plays
  double clipTime_ = 0;
  size_t nextEvent_ = 0;  // first event of this pass not yet sent
  bool finished_ = false;
  uint64_t serial_ = 0;  // bumped whenever the clip being played changes under update()
  std::set<std::string, std::less<>> reportedClips_;
  std::set<std::string, std::less<>> reportedMethods_;
  bool reportedLayer_ = false;
};

}  // namespace citywide::platform
