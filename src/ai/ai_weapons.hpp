#pragma once
// The guns of armed non-player characters. The AI motor's shot routine calls Fire() once, which
// opens a burst; the gun then fires one hit-scan shot on every frame its fire interval allows
// until the burst is complete. Each shot is aimed at the motor's last seen target position with
// a random error and traced as a ray: the first thing hit that is not the shooter takes the
// damage through its health component, and is pushed when it is a simulated body.
//
// AIFireBrain is the gun the motor fires; NPCAttack has the same mechanics, with its tracer,
// muzzle flash and health lookup slightly different, and is fired by calls bound in the scene.
#include <cstdint>

#include "ai/ai_player_motor.hpp"
#include "core/shot_trace.hpp"
#include "platform/media/audio.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::ai {

// A one-shot effect of a gun (a tracer or a muzzle flash) on an object of its own. There is
// nothing to draw headless: playing it counts, and a tracer's object is turned the way the shot
// went, so a test or a dump sees what a player would.
class WeaponEffect : public platform::Component {
 public:
  CITYWIDE_FIELDS(WeaponEffect);
  int plays = 0;
  float lastPlayed = -1;  // game time of the last play
  void Play();
};

// The mechanics both guns share.
class HitScanWeapon : public platform::Component, public AIWeapon, public core::ShotTrace {
 public:
  static const platform::Fields<HitScanWeapon>& fields();
  template <class T>
  using Ref = platform::Handle<T>;

  // --- configured ---
  float inaccuracy = 0.5f;                         // bound of the aim error on each axis, metres
  float fireRate = 0.097f;                         // seconds between the shots of a burst
  float minFireRate = 0.01f, maxFireRate = 0.02f;  // bounds of fireRate for a melee weapon
  bool isMeleeAttack = false;                      // draw fireRate from the bounds when enabled
  int burstShots = 0;                              // shots per burst before the random extra
  int randomShots = 0;  // the extra is drawn from 0 up to but excluding this, once per burst
  float force = 20;     // push given to a hit body
  float damage = 10;    // per hit
  Ref<WeaponEffect> customTracer;
  Ref<WeaponEffect> muzzleFlash;
  platform::ClipRef firesnd;
  float fireFxRandPitch = 0.86f;  // lower bound of the shot sound's pitch (the upper is 1)

  // --- run time ---
  Ref<AIPlayerMotor> AIComponent;
  Ref<platform::GameObject> playerObj;  // the motor's possibleTarget when the gun was enabled
  Ref<platform::Transform> myTransform;
  Ref<platform::AudioSource> aSource;
  float shootStartTime = 0;  // game time of the last shot
  bool shooting = false;     // the interval since the last shot has not passed
  bool doneShooting = true;  // no burst open
  bool randBurstState = false;
  bool reloading = false;  // never set: these guns do not reload
  int shotsFired = 0, randShotsAmt = 0;
  platform::Vec3 targetPos{0, 0, 0}, rayOrigin{0, 0, 0}, targetDir{0, 0, 0};
  bool hitObject = false;  // the last shot hit a collider

  // Fires if the interval allows; the first call opens a burst.
  void Fire() override;
  // The last shot's line while it is still shown (kShotShownFor); false otherwise.
  bool shownShot(platform::Vec3& from, platform::Vec3& to) const {
    return shownShotAt(now(), from, to);
  }

 protected:
  // What sets the two guns apart.
  struct Style {
    bool tracerWhenMissed;   // a missed shot still shows its tracer, along the aim
    bool flashOnlyOnHit;     // the muzzle flash shows only for a shot that hit something
    bool healthOnOwnObject;  // damage falls back to the hit collider's own object
  };
  explicit HitScanWeapon(Style style) : style_(style) {}
  void onEnable() override;
  void update() override;

 private:
  void Init();
  void shoot();
  bool motorHasTarget() const;
  float now() const;
  Style style_;
};

class AIFireBrain final : public HitScanWeapon {
 public:
  CITYWIDE_FIELDS(AIFireBrain);
  AIFireBrain()
      : HitScanWeapon(
            {.tracerWhenMissed = true, .flashOnlyOnHit = false, .healthOnOwnObject = true}) {}
};

class NPCAttack final : public HitScanWeapon {
 public:
  CITYWIDE_FIELDS(NPCAttack);
  NPCAttack()
      : HitScanWeapon(
            {.tracerWhenMissed = false, .flashOnlyOnHit = true, .healthOnOwnObject = false}) {}
};

}  // namespace citywide::ai
