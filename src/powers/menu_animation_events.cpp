#include "powers/menu_animation_events.hpp"

#include <nlohmann/json.hpp>

#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/describe.hpp"

namespace citywide::powers {

using namespace platform;

namespace {
constexpr const char* kOff = "Off";
constexpr double kOrbSeconds = 1;  // game seconds until the orb is back in the hand
}  // namespace

void MenuPlayerAnimationEvent::awake() {
  expose("OnOrbe", &MenuPlayerAnimationEvent::OnOrbe);
  expose("ShootOrbe", &MenuPlayerAnimationEvent::ShootOrbe);
  expose(kOff, &MenuPlayerAnimationEvent::Off);
}

void MenuPlayerAnimationEvent::OnOrbe() {
  if (require(*this, FireOrbe, "FireOrbe")) FireOrbe->setActive(true);
}

void MenuPlayerAnimationEvent::ShootOrbe() {
  invoke(kOff, kOrbSeconds);
  if (!require(*this, FireOrbe, "FireOrbe")) return;
  auto* body = FireOrbe->getComponent<Rigidbody>();
  if (!require(*this, body, "FireOrbe (Rigidbody)")) return;
  body->setKinematic(false);
  body->addForce(transform().forward() * zSpeed);
}

void MenuPlayerAnimationEvent::Off() {
  if (!require(*this, FireOrbe, "FireOrbe")) return;
  FireOrbe->setActive(false);
  if (auto* body = FireOrbe->getComponent<Rigidbody>()) body->setKinematic(true);
  if (require(*this, HandPos, "HandPos")) FireOrbe->transform().setPosition(HandPos->position());
}

void MenuPlayerAnimationEvent::describe(nlohmann::json& out) const {
  Component::describe(out);
  out["zSpeed"] = zSpeed;
  out["FireOrbe"] = pathOf(FireOrbe);
}

void MenuPlayerAnimationEventOther::awake() {
  expose("OnOrbe", &MenuPlayerAnimationEventOther::OnOrbe);
  expose("FireAfter", &MenuPlayerAnimationEventOther::FireAfter);
  expose(kOff, &MenuPlayerAnimationEventOther::Off);
}

void MenuPlayerAnimationEventOther::OnOrbe() {
  if (require(*this, FireOrbe, "FireOrbe")) FireOrbe->setActive(true);
}

void MenuPlayerAnimationEventOther::FireAfter() {
  invoke(kOff, kOrbSeconds);
  if (require(*this, FireAfterEfx, "FireAfterEfx")) FireAfterEfx->setActive(true);
  if (require(*this, FireOrbe, "FireOrbe")) FireOrbe->setActive(false);
}

void MenuPlayerAnimationEventOther::Off() {
  if (require(*this, FireOrbe, "FireOrbe")) FireOrbe->setActive(false);
  if (require(*this, FireAfterEfx, "FireAfterEfx")) FireAfterEfx->setActive(false);
}

}  // namespace citywide::powers
