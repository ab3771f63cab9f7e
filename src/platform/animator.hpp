#pragma once
// Animators: named parameters, layer weights, root motion, override clips, and clips whose
// events call named methods on the object at their times. There is no skeleton; the state the
// game drives and reads is real.
#include <map>
#include <string>
#include <vector>

#include "platform/object.hpp"

namespace citywide::platform {

struct AnimationEvent {
  double time;         // seconds into the clip
  std::string method;  // sent as a message to the animator's object
};

struct AnimationClipDef {
  std::string name;
  double length = 1;  // seconds
  bool loop = false;
  std::vector<AnimationEvent> events;
};

class Animator : public Component {
 public:
  bool applyRootMotion = false;
  float speed = 1;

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

  void setLayerWeight(int layer, float weight);  // kept within 0..1
  float getLayerWeight(int layer) const;

  // Clips this animator can play, and an override table (clip name -> replacement clip).
  void addClip(AnimationClipDef clip);
  void overrideClip(std::string_view original, std::string_view replacement);
  // Starts a clip (by name, after overrides) from its beginning on layer 0; its events fire
  // as it plays, in game time scaled by `speed`. Unknown names log one error.
  void play(std::string_view clip);
  const std::string& currentClip() const { return current_; }
  double clipTime() const { return clipTime_; }

  void describe(nlohmann::json& out) const override;

 protected:
  void update() override;

 private:
  struct Impl;
  std::map<std::string, int, std::less<>> ints_;
  std::map<std::string, float, std::less<>> floats_;
  std::map<std::string, bool, std::less<>> bools_;
  std::map<std::string, bool, std::less<>> triggers_;
  std::map<std::string, int, std::less<>> triggerCounts_;
  std::map<int, float> layerWeights_;
  std::map<std::string, AnimationClipDef, std::less<>> clips_;
  std::map<std::string, std::string, std::less<>> overrides_;
  std::string current_;
  double clipTime_ = 0;
};

}  // namespace citywide::platform
