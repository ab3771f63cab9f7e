/*
 * Turns presses of a HUD button into a laser beam that overloads as it fires. A press makes the
 * beam's start, end and line objects on the player's MagicBeamScript, and a release destroys them.
 * Firing itself hangs on that script's flag: while it is set, each update fills the overload bar,
 * aims through the crosshair and stretches the beam to whatever it meets. A full bar clears the
 * flag and latches the laser shut until LaserHandler's onRecharged opens it again.
 */
#include "powers/laser.hpp"

#include <nlohmann/json.hpp>
#include <optional>

#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "core/powers_handler.hpp"
#include "platform/media/camera.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/describe.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::powers {

using namespace platform;

namespace {
constexpr const char* kHitting = "Hitting";
constexpr float kOverloadPerSecond = 0.25f;  // of the bar: 4 s of firing overloads the laser
constexpr float kMissLength = 100;           // metres of beam when nothing is in its way
constexpr int kLaserOverloaded = 1;          // the stored laser flag: 1 overloaded, 0 recharged

// A layer number is a bit position in the mask: layer 3 passes a mask of 8, since 8 >> 3 leaves 1.
bool onLayers(uint32_t mask, const GameObject& o) {
  return (mask >> o.layer()) & 1u;
}

}  // namespace

// --- LaserHandler -------------------------------------------------------------------------

void LaserHandler::awake() {
  // MagicBeamScript finds the overload bar and the recharge event through this instance.
  runtime().setInstance<LaserHandler>(*this);
}

void LaserHandler::start() {
  if (!require(*this, LaserButton, "LaserButton")) return;
  // The callbacks hold a handle instead of this, so a press arriving after the handler is gone
  // does nothing.
  Handle<LaserHandler> self(this);
  // LaserButton is an open field that may be reassigned; onDestroy has to unsubscribe from the
  // button these ids belong to.
  subscribedButton_ = LaserButton;
  downSubscription_ = LaserButton->onPointerDown.subscribe([self] {
    if (LaserHandler* h = self.get())
      if (MagicBeamScript* beam = h->playerBeam()) beam->CallOnce();
  });
  upSubscription_ = LaserButton->onPointerUp.subscribe([self] {
    if (LaserHandler* h = self.get())
      if (MagicBeamScript* beam = h->playerBeam()) beam->CallAfter();
  });
}

void LaserHandler::onDestroy() {
  if (Button* b = subscribedButton_.get()) {
    b->onPointerDown.unsubscribe(downSubscription_);
    b->onPointerUp.unsubscribe(upSubscription_);
  }
}

// Walks from the controller to the player, its Laser and the beam script afresh on each call, so a
// changed player is picked up. The first missing link is reported and gives null, which callers
// must test.
MagicBeamScript* LaserHandler::playerBeam() {
  core::MGameController* gc = core::MGameController::Instance(runtime());
  if (!require(*this, gc, "MGameController instance") || !require(*gc, gc->player, "player"))
    return nullptr;
  auto* laser = gc->player->gameObject().getComponent<Laser>();
  if (!require(*this, laser, "player (Laser)") || !require(*laser, laser->Laserr, "Laserr"))
    return nullptr;
  auto* beam = laser->Laserr->getComponent<MagicBeamScript>();
  require(*laser, beam, "Laserr (MagicBeamScript)");
  return beam;
}

// Only switches firing; the beam's objects come and go through CallOnce and CallAfter. While
// Laserchk is set, update ignores the flag.
void LaserHandler::Shooting(bool b) {
  if (MagicBeamScript* beam = playerBeam()) beam->flag = b;
}

const Fields<LaserHandler>& LaserHandler::fields() {
  using C = LaserHandler;
  static const auto table =
      Fields<C>()
          .field("LaserButton", &C::LaserButton)
          .field("LaserOverloading", &C::LaserOverloading)
          .computed("overload", [](const LaserHandler& c) -> std::optional<float> {
            // No bar gives no value, which keeps it distinct from an empty bar at 0.
            if (const Image* bar = c.LaserOverloading.get()) return bar->fillAmount();
            return std::nullopt;
          });
  return table;
}

// --- Laser --------------------------------------------------------------------------------

void Laser::showDied() {
  core::MGameController* gc = core::MGameController::Instance(runtime());
  if (require(*this, gc, "MGameController instance") && require(*gc, gc->deadDialog, "deadDialog"))
    gc->deadDialog->setActive(true);
}

const Fields<Laser>& Laser::fields() {
  static const auto table = Fields<Laser>().field("Laserr", &Laser::Laserr);
  return table;
}

// --- MagicBeamScript ----------------------------------------------------------------------

void MagicBeamScript::start() {
  // A recharge makes the laser usable again: the latch would otherwise refuse to fire for
  // the rest of the scene.
  LaserHandler* handler = LaserHandler::instance(runtime());
  if (!handler) return;
  // Kept so that onDestroy unsubscribes from this same handler, even if another has become the
  // instance since.
  rechargeSource_ = handler;
  Handle<MagicBeamScript> self(this);
  rechargeSubscription_ = handler->onRecharged.subscribe([self] {
    // The flag is left alone: overloading cleared it, so firing resumes only once it is set again.
    if (MagicBeamScript* beam = self.get()) beam->Laserchk = beam->prefchk = false;
  });
}

void MagicBeamScript::onDestroy() {
  if (LaserHandler* handler = rechargeSource_.get())
    handler->onRecharged.unsubscribe(rechargeSubscription_);
}

void MagicBeamScript::CallOnce() {
  // One index picks from all three lists, so it must fit the shortest: 2 is refused when the lists
  // hold 3, 3 and 2. The check comes before anything is destroyed, so a refused press leaves an
  // existing beam as it was.
  const auto styles = static_cast<size_t>(currentBeam);
  if (currentBeam < 0 || styles >= beamLineTemplates.size() ||
      styles >= beamStartTemplates.size() || styles >= beamEndTemplates.size()) {
    reportMissing(*this, "beamLineTemplates/beamStartTemplates/beamEndTemplates[currentBeam]");
    return;
  }
  // A second press without a release would leave the first beam's objects behind.
  destroyBeamObjects();
  Runtime& rt = runtime();
  beamStart = rt.instantiate(beamStartTemplates[styles]);
  beamEnd = rt.instantiate(beamEndTemplates[styles]);
  beam = rt.instantiate(beamLineTemplates[styles]);
  // Cached for ShootBeamInDir, which moves the line's two points on each shot.
  line = beam ? beam->getComponentInChildren<LineRenderer>(true) : nullptr;
  if (beam && !line) reportMissing(*this, "beamLineTemplates (LineRenderer)");
}

void MagicBeamScript::CallAfter() {
  destroyBeamObjects();
}

// Can be called with no beam or only part of one, as empty handles are skipped.
void MagicBeamScript::destroyBeamObjects() {
  Runtime& rt = runtime();
  for (Handle<GameObject>* o : {&beamStart, &beamEnd, &beam}) {
    if (GameObject* g = o->get()) rt.destroy(*g);
    o->reset();
  }
  line.reset();
}

void MagicBeamScript::update() {
  if (!flag || Laserchk) return;
  LaserHandler* handler = LaserHandler::instance(runtime());
  Image* overload = handler ? handler->LaserOverloading.get() : nullptr;
  if (!require(*this, overload, "LaserHandler.LaserOverloading")) return;
  const float dt = static_cast<float>(runtime().deltaTime());
  if (Transform* bar = overload->transform().parent()) bar->gameObject().setActive(true);
  // The bar fills before aiming, so firing at empty sky costs as much as hitting something. A 0.02
  // s frame adds 0.005, making 200 such frames from empty to full.
  overload->setFillAmount(overload->fillAmount() + kOverloadPerSecond * dt);

  core::MGameController* gc = core::MGameController::Instance(runtime());
  Camera* main = Camera::main(runtime());
  if (require(*this, gc, "MGameController instance") && require(*gc, gc->crossHair, "crossHair") &&
      require(*gc, gc->Camera_Player, "Camera_Player") && require(*this, main, "main camera")) {
    // The crosshair's anchored position is used as the screen point as it stands, with no
    // conversion of units or origin.
    const Vec2 aim = gc->crossHair->anchoredPosition;
    const Ray ray = main->screenPointToRay({aim.x, aim.y, 0});
    // Triggers (spawn points, zones) are not things one can aim at.
    // Past the player's own body: the camera sits behind it, and the beam leaves its hand.
    if (auto hit = runtime().system<PhysicsWorld>().raycastIgnoring(
            transform().root(), ray.origin, ray.direction, gc->Camera_Player->farClipPlane,
            kAllLayers, QueryTriggers::Ignore)) {
      // The camera's ray only finds the point under the crosshair; the beam is then cast from this
      // object towards it. From (0, 1, 0) to a hit at (3, 5, 0) the offset is (3, 4, 0), giving
      // direction (0.6, 0.8, 0).
      const Vec3 from = transform().position();
      const Vec3 towards = hit->point - from;
      // A hit practically on the beam's origin has no usable direction to normalize.
      if (length(towards) > 1e-4f) ShootBeamInDir(from, normalize(towards));
    }
  }

  // The fill is kept within 0..1, so a full bar is exactly 1.
  if (overload->fillAmount() == 1.0f) {
    // The frame that fills the bar has already fired its shot. The overload is also written to the
    // settings, so it is recorded outside this object.
    flag = false;
    Laserchk = true;
    prefchk = true;
    runtime().settings().setInt(core::keys::Laser, kLaserOverloaded);
  }
}

void MagicBeamScript::ShootBeamInDir(const Vec3& start, const Vec3& direction) {
  // Cast again from the beam's origin, because something may stand between it and the point the
  // camera sees.
  const auto hit = runtime().system<PhysicsWorld>().raycastIgnoring(
      transform().root(), start, direction, kMaxQueryDistance, kAllLayers, QueryTriggers::Ignore);
  // The end is drawn back along the beam, which needs a direction of unit length: a hit 10 m away
  // with an offset of 1 ends the beam at 9 m.
  const Vec3 end = hit ? hit->point - direction * beamEndOffset : start + direction * kMissLength;
  // Start and end can coincide, for instance when the offset equals the hit distance, and lookAt
  // then has no direction to face.
  const bool apart = distance(start, end) > 1e-4f;
  if (GameObject* s = beamStart.get()) {
    s->transform().setPosition(start);
    if (apart) s->transform().lookAt(end);
  }
  if (GameObject* e = beamEnd.get()) {
    e->transform().setPosition(end);
    if (apart) e->transform().lookAt(start);
  }
  if (LineRenderer* l = line.get()) {
    l->positions.resize(2);
    l->positions[0] = start;
    l->positions[1] = end;
  }
  // The scale follows the beam's length: 12 m with a textureLengthScale of 3 gives 4.
  textureScale_ = {distance(start, end) / textureLengthScale, 1};
  textureOffset_ += static_cast<float>(runtime().deltaTime()) * textureScrollSpeed;

  // Anything hit stops the beam, but only objects on Explodelayer are sent death, again on each
  // frame the beam rests on them.
  if (hit && onLayers(Explodelayer, hit->collider->gameObject())) {
    core::sendImmediateDeath(*hit->collider);
    log::info(kHitting);
  }
}

const Fields<MagicBeamScript>& MagicBeamScript::fields() {
  using C = MagicBeamScript;
  static const auto table =
      Fields<C>()
          .field("currentBeam", &C::currentBeam)
          .field("flag", &C::flag)
          .field("Laserchk", &C::Laserchk)
          .field("prefchk", &C::prefchk)
          .field("Explodelayer", &C::Explodelayer)
          .field("beamStart", &C::beamStart)
          .field("beamEnd", &C::beamEnd)
          .field("beam", &C::beam)
          .computed("line", [](const MagicBeamScript& c) -> std::optional<std::vector<Vec3>> {
            const LineRenderer* l = c.line.get();
            // There is nothing to report until ShootBeamInDir has given the line its two ends.
            if (!l || l->positions.size() != 2) return std::nullopt;
            return l->positions;
          });
  return table;
}

}  // namespace citywide::powers
