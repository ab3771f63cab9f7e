/*
 * Shuts down the parts of a character that could still act after death, then tells listeners and
 * schedules the body's removal. Die reaches the animator, weapon and agent through handles kept by
 * the AI motor, and the dead flag makes a second call do nothing. The drawn clip goes both to the
 * animator and to clipOverrides, which the field table reports.
 */
#include "ai/character_damage.hpp"

#include "core/names.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::ai {

using namespace platform;

// The result points into the vector, so a later call that adds an entry can invalidate it: use it
// at once.
std::string& AnimationClipOverrides::operator[](std::string_view source) {
  for (auto& [from, to] : pairs)
    if (from == source) return to;
  return pairs.emplace_back(std::string(source), std::string()).second;
}

void CharacterDamage::awake() {
  myTransform = &transform();
  if (!AIComponent) AIComponent = gameObject().getComponent<AIPlayerMotor>();
}

void CharacterDamage::SetUpRandomDeathAnimation() {
  AIPlayerMotor* motor = AIComponent.get();
  Animator* animator = motor ? motor->AnimatorComponent.get() : nullptr;
  // Without clips to draw from the death state keeps its own clip.
  if (!animator || possibleDeathAnimation.empty()) return;
  const int n = static_cast<int>(possibleDeathAnimation.size());
  // The draw is used as an index unchecked, so it relies on range leaving out its upper bound: 3
  // clips give 0 to 2.
  const std::string& drawn = possibleDeathAnimation[runtime().random().range(0, n)];
  clipOverrides[kDeathClip] = drawn;
  animator->overrideClip(kDeathClip, drawn);
}

void CharacterDamage::Die() {
  if (!AIComponent) AIComponent = gameObject().getComponent<AIPlayerMotor>();
  AIPlayerMotor* motor = AIComponent.get();
  // Without a motor nothing is marked, so a later call can still succeed. The flag is set before
  // onDie is raised, so a listener calling Die again returns here.
  if (!motor || dead) return;
  dead = true;

  Animator* animator = motor->AnimatorComponent.get();
  if (animator) {
    animator->applyRootMotion = true;
    // The clip is replaced before the bool below starts the death state, so it is already in place
    // by then.
    SetUpRandomDeathAnimation();
  }
  // Shots and rays pass through the body from now on.
  if (Collider* own = gameObject().getComponent<Collider>()) own->setEnabled(false);

  motor->stopAllRoutines();
  if (animator) {
    animator->setLayerWeight(kDeathLayer, 1);
    animator->setBool(kDieParameter, true);
  }
  if (Component* weapon = motor->NPCAttackComponent.get()) weapon->setEnabled(false);
  if (NavMeshAgent* agent = motor->agent.get(); agent && agent->isOnNavMesh()) {
    agent->isStopped = true;
    agent->setEnabled(false);
  }
  motor->setEnabled(false);
  stopAllRoutines();
  motor->stopRoutine(motor_texts::InitiateAIBehavior);

  // Raised after the shutdown, so listeners find the motor disabled; removal is scheduled once
  // they have run.
  onDie.raise();

  if (gameObject().compareTag(core::tags::Pedestrain) && disableAfterdeath)
    runtime().destroy(gameObject(), kPedestrianRemoval);
}

const Fields<CharacterDamage>& CharacterDamage::fields() {
  using C = CharacterDamage;
  static const auto table = Fields<C>()
                                .field("AIComponent", &C::AIComponent)
                                .field("disableAfterdeath", &C::disableAfterdeath)
                                .field("possibleDeathAnimation", &C::possibleDeathAnimation)
                                .field("dead", &C::dead)
                                .computed("clipOverrides",
                                          [](const C& c) {
                                            nlohmann::json o = nlohmann::json::object();
                                            for (const auto& [from, to] : c.clipOverrides.pairs)
                                              o[from] = to;
                                            return o;
                                          })
                                .method("Die", &C::Die)
                                .method("SetUpRandomDeathAnimation", &C::SetUpRandomDeathAnimation);
  return table;
}

}  // namespace citywide::ai
