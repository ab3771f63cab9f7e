/*
 * Runs the show, throw and return cycle of the fire orb for two kinds of menu character. In both
 * classes the throwing method books Off by name through a delayed call, and Off undoes what the
 * throw did. That name has to stand in the table built by fields(), so kOff serves for both the
 * call and the entry. The first class throws one physical orb and puts it back, while the second
 * only switches the orb and a burst effect on and off.
 */
#include "powers/menu_animation_events.hpp"

#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"

namespace citywide::powers {

using namespace platform;

namespace {
constexpr const char* kOff = "Off";
constexpr double kOrbSeconds = 1;  // game seconds until the orb is back in the hand
}  // namespace

void MenuPlayerAnimationEvent::OnOrbe() {
  if (require(*this, FireOrbe, "FireOrbe")) FireOrbe->setActive(true);
}

void MenuPlayerAnimationEvent::ShootOrbe() {
  // Booked before the checks, so the reset still comes a second later when the orb has no rigid
  // body and the throw is given up.
  invoke(kOff, kOrbSeconds);
  if (!require(*this, FireOrbe, "FireOrbe")) return;
  auto* body = FireOrbe->getComponent<Rigidbody>();
  if (!require(*this, body, "FireOrbe (Rigidbody)")) return;
  // A kinematic body does not answer to forces, so it is released before the push.
  body->setKinematic(false);
  body->addForce(transform().forward() * zSpeed);
}

void MenuPlayerAnimationEvent::Off() {
  if (!require(*this, FireOrbe, "FireOrbe")) return;
  FireOrbe->setActive(false);
  // Made kinematic before it is moved, so that speed left from the throw cannot carry it away from
  // the hand.
  if (auto* body = FireOrbe->getComponent<Rigidbody>()) body->setKinematic(true);
  if (require(*this, HandPos, "HandPos")) FireOrbe->transform().setPosition(HandPos->position());
}

const Fields<MenuPlayerAnimationEvent>& MenuPlayerAnimationEvent::fields() {
  using C = MenuPlayerAnimationEvent;
  static const auto table = Fields<C>()
                                .field("zSpeed", &C::zSpeed, {.unit = "N", .min = 0})
                                .field("FireOrbe", &C::FireOrbe)
                                .method("OnOrbe", &C::OnOrbe)
                                .method("ShootOrbe", &C::ShootOrbe)
                                .method(kOff, &C::Off);
  return table;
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

const Fields<MenuPlayerAnimationEventOther>& MenuPlayerAnimationEventOther::fields() {
  using C = MenuPlayerAnimationEventOther;
  static const auto table = Fields<C>()
                                .method("OnOrbe", &C::OnOrbe)
                                .method("FireAfter", &C::FireAfter)
                                .method(kOff, &C::Off);
  return table;
}

}  // namespace citywide::powers
