#pragma once
// An armed character's death: when its health dies (the scene binds the health component's
// death event to Die()), it stops the AI motor, the weapon and the agent, plays a death
// animation drawn at random and, for a pedestrian, removes the body 6 s later. Other characters
// stay where they fell.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ai/ai_player_motor.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::ai {

// Clip overrides of an animator, as (source clip, replacement clip) pairs looked up by the
// source clip's name.
struct AnimationClipOverrides {
  std::vector<std::pair<std::string, std::string>> pairs;
  // The replacement of `source`; an entry is added for a name not yet listed.
  std::string& operator[](std::string_view source);
};

class CharacterDamage : public platform::Component, public AIDeathHandler {
 public:
  CITYWIDE_FIELDS(CharacterDamage);
  // The clip the death state plays, which the drawn death animation replaces.
  static constexpr const char* kDeathClip = "Falling Back Death";
  // The death animation's layer and the animator bool that plays it.
  static constexpr int kDeathLayer = 1;
  static constexpr const char* kDieParameter = "Die";
  // A dead pedestrian is removed this long after its death, game seconds.
  static constexpr double kPedestrianRemoval = 6;

  // --- configured ---
  platform::Event<> onDie;
  platform::Handle<AIPlayerMotor> AIComponent;      // found on the object when not set
  bool disableAfterdeath = true;                    // remove a dead pedestrian
  std::vector<std::string> possibleDeathAnimation;  // clip names, one drawn per death

  // --- run time ---
  platform::Handle<platform::Transform> myTransform;
  AnimationClipOverrides clipOverrides;
  bool dead = false;  // Die() has run

  // Takes the character down (bound to the health component's death event).
  void Die();
  // Replaces the death state's clip with one drawn from possibleDeathAnimation.
  void SetUpRandomDeathAnimation();

 protected:
  void awake() override;
};

}  // namespace citywide::ai
