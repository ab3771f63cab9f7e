// The guns and the death of armed characters, on a small open ground: an 80 m square of
// walkable ground, a game controller whose player (health on the root, a capsule body below
// it) stands wherever a test puts him, and characters with a navigation agent, an animator, a
// body, a gun and the AI motor. The motors are kept from shooting by themselves (they never see
// the player), so a test fires the gun and counts what it does.
#include "ai/ai_weapons.hpp"

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "ai/ai_player_motor.hpp"
#include "ai/character_damage.hpp"
#include "ai/level_clock.hpp"
#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "platform/character/character.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using ai::AIFireBrain;
using ai::AIPlayerMotor;
using ai::CharacterDamage;
using ai::HitScanWeapon;
using ai::NPCAttack;
using ai::WeaponEffect;
using core::MGameController;

// Holds the world each test starts from: the player stands at (0, 0, 8), straight ahead of a
// shooter at the origin that faces +z. The fixture keeps plain pointers into the runtime, which
// owns the objects behind them.
class WeaponTest : public RuntimeTest {
 protected:
  // The ground box is 1 m thick and centred at -0.5, so its top lies at y = 0 and positions with y
  // = 0 are feet on the ground. The player's capsule sits on a child while Health sits on the
  // root, so a hit on the collider has to be traced to the root to hurt him.
  WeaponTest() {
    rt->system<ai::LevelClock>();
    GameObject& ground = make("Ground");
    ground.transform().setPosition({0, -0.5f, 0});
    ground.addComponent<NavMeshSurface>().size = {80, 1, 80};
    gc = &make("GameController").addComponent<MGameController>();
    player = &make("Player");
    playerHealth = &player->addComponent<Health>();
    GameObject& body = make("Body", &player->transform());
    body.transform().setLocalPosition({0, 0.9f, 0});
    auto& capsule = body.addComponent<CapsuleCollider>();
    capsule.setRadius(0.4f);
    capsule.setHeight(1.8f);
    player->transform().setPosition({0, 0, 8});
    gc->player = &player->transform();
  }
  ~WeaponTest() override { rt.reset(); }

  // Borrowed pointers to one character's parts. They must not be used once the object has been
  // destroyed and a frame has run.
  struct Shooter {
    GameObject* object;
    AIPlayerMotor* motor;
    HitScanWeapon* gun;
    WeaponEffect* tracer;
    WeaponEffect* flash;
    Animator* animator;
    NavMeshAgent* agent;
    CharacterDamage* death;
  };

  // A character at `at` facing +z with a gun of type G, configured before it is born.
  template <class G>
  Shooter shooter(Vec3 at, const std::function<void(HitScanWeapon&)>& configure = {}) {
    Shooter s{};
    // The scope holds back the birth of the components until the function returns. Values a
    // component reads when it is enabled, such as the melee interval bounds, must be in place by
    // then.
    Runtime::BuildScope scope(*rt);
    s.object = &make("Shooter");
    s.object->transform().setPosition(at);
    s.agent = &s.object->addComponent<NavMeshAgent>();
    s.animator = &s.object->addComponent<Animator>();
    GameObject& body = make("Body", &s.object->transform());
    body.transform().setLocalPosition({0, 0.9f, 0});
    body.addComponent<CapsuleCollider>().setHeight(1.8f);
    s.motor = &s.object->addComponent<AIPlayerMotor>();
    s.motor->standWatch = true;
    s.motor->attackRange = 0.1f;  // sees nothing, so it never shoots by itself
    s.motor->eyeHeight = 1.5f;
    s.motor->targetEyeHeight = 1;
    G& gun = s.object->addComponent<G>();
    // Every shooter starts with a three-shot burst and no aiming error, so tests can count shots
    // and predict hit points. A test that needs other values sets them in configure.
    gun.burstShots = 3;
    gun.inaccuracy = 0;
    // At the muzzle, in front of the eyes.
    GameObject& muzzle = make("Muzzle", &s.object->transform());
    muzzle.transform().setLocalPosition({0, 1.5f, 0.3f});
    s.tracer = &make("Tracer", &muzzle.transform()).addComponent<WeaponEffect>();
    s.flash = &make("Flash", &muzzle.transform()).addComponent<WeaponEffect>();
    gun.customTracer = s.tracer;
    gun.muzzleFlash = s.flash;
    s.gun = &gun;
    s.death = &s.object->addComponent<CharacterDamage>();
    // Runs after the defaults above, so what a test sets here wins.
    if (configure) configure(gun);
    return s;
  }

  // Aims at the player's feet, as the motor records a pursued target, and opens a burst.
  void fireAtPlayer(Shooter& s) {
    s.motor->lastVisibleTargetPosition = player->transform().position();
    s.gun->Fire();
  }

  // Shots of one burst: the tracer plays once per shot (it plays on a miss as well).
  int burst(Shooter& s) {
    // Counts the difference, because the tracer's count keeps growing over the shooter's whole
    // life.
    const int before = s.tracer->plays;
    fireAtPlayer(s);
    // The limit of 90 frames makes a burst that never closes end in a wrong count instead of a
    // test that hangs.
    for (int i = 0; i < 90 && !s.gun->doneShooting; ++i) frames(1);
    return s.tracer->plays - before;
  }

  void putPlayer(Vec3 at) { player->transform().setPosition(at); }

  MGameController* gc;
  GameObject* player;
  Health* playerHealth;
};

TEST_F(WeaponTest, ABurstIsItsShotsPlusAnExtraDrawnOncePerBurst) {
  struct Case {
    int burstShots, randomShots, fewest, most;
  };
  // randomShots is an exclusive upper bound for the extra: 2 with 3 draws 0, 1 or 2 and gives 2 to
  // 4 shots, while 3 with 1 can only draw 0 and stays at 3.
  for (const Case c : {Case{3, 0, 3, 3}, Case{3, 1, 3, 3}, Case{1, 0, 1, 1}, Case{2, 3, 2, 4}}) {
    SCOPED_TRACE(::testing::Message() << c.burstShots << " + 0.." << c.randomShots - 1);
    Shooter s = shooter<AIFireBrain>({0, 0, 0}, [&](HitScanWeapon& g) {
      g.burstShots = c.burstShots;
      g.randomShots = c.randomShots;
    });
    std::set<int> lengths;
    // With three equally likely lengths, the chance that 24 bursts miss one of them is about 3 ×
    // (2/3)^24, or 1 in 5,600.
    for (int k = 0; k < 24; ++k) {
      const int n = burst(s);
      EXPECT_GE(n, c.fewest);
      EXPECT_LE(n, c.most);
      lengths.insert(n);
      // Lets time pass between bursts, since a Fire that comes within the interval of the shot
      // before it shoots nothing.
      frames(10);
    }
    // For 2 to 4 shots this asks for 4 - 2 + 1 = 3 different lengths, so an extra that never
    // varies fails even though it stays within the bounds.
    EXPECT_EQ(lengths.size(), static_cast<size_t>(c.most - c.fewest + 1)) << "every length occurs";
    rt->destroy(*s.object);
    frames(1);
  }
}

TEST_F(WeaponTest, ShotsOfABurstComeOnePerFireIntervalAndTheFirstIsFree) {
  Shooter s = shooter<AIFireBrain>({0, 0, 0}, [](HitScanWeapon& g) { g.fireRate = 0.1f; });
  frames(3);
  fireAtPlayer(s);
  EXPECT_EQ(s.tracer->plays, 1) << "the first call fires at once";
  EXPECT_FALSE(s.gun->doneShooting);
  s.gun->Fire();  // again in the same frame: the interval has not passed
  EXPECT_EQ(s.tracer->plays, 1);
  // Collects the distinct times at which the tracer played, beginning with the free first shot.
  std::vector<float> times{s.tracer->lastPlayed};
  for (int i = 0; i < 60; ++i) {
    frames(1);
    if (s.tracer->lastPlayed != times.back()) times.push_back(s.tracer->lastPlayed);
  }
  // Exactly three also shows that no second burst opens by itself in the remaining frames.
  ASSERT_EQ(times.size(), 3u);
  for (size_t i = 1; i < times.size(); ++i) {
    // The small allowance is for float rounding. The upper bound is looser because a shot can only
    // come on a frame, so it may fall somewhat after the interval has run out.
    EXPECT_GT(times[i] - times[i - 1], 0.1f - 1e-5f);
    EXPECT_LT(times[i] - times[i - 1], 0.1f + 2 * kFrame);
  }
  EXPECT_TRUE(s.gun->doneShooting);
  EXPECT_EQ(s.gun->shotsFired, 0) << "a closed burst starts counting again";
}

TEST_F(WeaponTest, ABurstWhoseTargetIsLostEndsAfterItsFirstShot) {
  Shooter s = shooter<AIFireBrain>({0, 0, 0});
  frames(3);
  fireAtPlayer(s);
  // The first shot has already left inside Fire, so losing both references here can only affect
  // the two shots still due.
  s.motor->possibleTarget.reset();
  s.motor->target.reset();
  frames(30);
  EXPECT_EQ(s.tracer->plays, 1);
  EXPECT_TRUE(s.gun->doneShooting);
}

TEST_F(WeaponTest, AShotAimsAtTheLastSeenPlaceWithAnErrorUnlessTheShooterStandsOnIt) {
  struct Case {
    const char* what;
    Vec3 shooterAt;
    bool pointBlank;
  };
  // The player is at z = 8, so a shooter at z = 6 is 2 m away and one at z = 0 is 8 m away.
  for (const Case c : {Case{"2 m away", {0, 0, 6}, true}, Case{"8 m away", {0, 0, 0}, false}}) {
    SCOPED_TRACE(c.what);
    Shooter s = shooter<AIFireBrain>(c.shooterAt, [](HitScanWeapon& g) {
      g.inaccuracy = 0.5f;
      g.burstShots = 1;
    });
    frames(3);
    const Vec3 seen = player->transform().position();
    float largestError = 0;
    for (int k = 0; k < 20; ++k) {
      burst(s);
      // From close by the gun aims exactly at the recorded place, here (0, 0, 8). From farther off
      // it aims 1 m higher, at (0, 1, 8), and adds the error to that.
      const Vec3 expected = c.pointBlank ? seen : seen + Vec3{0, 1, 0};
      const Vec3 error = s.gun->targetPos - expected;
      largestError =
          std::max({largestError, std::abs(error.x), std::abs(error.y), std::abs(error.z)});
      // The inaccuracy bounds each axis by itself, not the length of the error, which can
      // therefore exceed 0.5.
      EXPECT_LE(std::max({std::abs(error.x), std::abs(error.y), std::abs(error.z)}), 0.5f + 1e-5f);
      // The ray leaves from the eyes.
      EXPECT_NEAR(distance(s.gun->rayOrigin, c.shooterAt + Vec3{0, 1.5f, 0}), 0, 0.01f);
      frames(10);
    }
    // The close case must be exact. In the far case, one of the sixty axis errors above 0.1 is
    // enough to show that an error is really applied.
    if (c.pointBlank)
      EXPECT_EQ(largestError, 0);
    else
      EXPECT_GT(largestError, 0.1f);
    rt->destroy(*s.object);
    frames(1);
  }
}

// Where a hit's damage goes: AIFireBrain looks on the root of what it hit, then on the hit
// collider's own object; NPCAttack on the root only. The shooter's own body never stops a shot.
TEST_F(WeaponTest, AHitHurtsTheHealthOfTheRootOrOfTheColliderAsEachGunLooks) {
  struct Case {
    const char* what;
    bool npcAttack;
    bool healthOnRoot;  // else on the collider's own object, a child
    bool hurt;
  };
  for (const Case c : {Case{"AIFireBrain, root", false, true, true},
                       Case{"AIFireBrain, collider's object", false, false, true},
                       Case{"NPCAttack, root", true, true, true},
                       Case{"NPCAttack, collider's object", true, false, false}}) {
    SCOPED_TRACE(c.what);
    GameObject& target = make("Target");
    target.transform().setPosition({10, 0, 0});
    GameObject& body = make("Body", &target.transform());
    body.transform().setLocalPosition({0, 1, 0});
    body.addComponent<BoxCollider>().setSize({1, 2, 1});
    Health& health = (c.healthOnRoot ? target : body).addComponent<Health>();
    frames(1);
    Shooter s = c.npcAttack ? shooter<NPCAttack>({0, 0, 0}) : shooter<AIFireBrain>({0, 0, 0});
    frames(3);
    // The gun raises this by 1 m, so the ray runs level at y = 1.5 into a box that spans y 0 to 2.
    // The target lies along +x although the shooter faces +z, so the aim follows the recorded
    // place and not the facing.
    s.motor->lastVisibleTargetPosition = {10, 0.5f, 0};
    s.gun->Fire();
    // A hit is reported even when the gun finds no Health to hurt, as in the last case.
    EXPECT_TRUE(s.gun->hitObject);
    // One shot takes 10 from the initial 100.
    EXPECT_FLOAT_EQ(health.currentHealth(), c.hurt ? 90 : 100);
    rt->destroy(*s.object);
    rt->destroy(target);
    frames(1);
  }
}

TEST_F(WeaponTest, AShotThroughACarPushesItsBodyAndHurtsIt) {
  GameObject& car = make("Car");
  car.transform().setPosition({6, 0.75f, 0});
  car.addComponent<BoxCollider>().setSize({2, 1.5f, 4.5f});
  Rigidbody& rb = car.addComponent<Rigidbody>();
  rb.setMass(1000);
  // Without gravity, the velocity read below comes from the shot and not from a fall.
  rb.setUseGravity(false);
  Health& health = car.addComponent<Health>();
  // By the formula below, 20000 gives about 10,000 N, which is 10 m/s² on 1,000 kg. Over one step
  // of 0.02 s that adds about 0.2 m/s, twice the bound tested.
  Shooter s = shooter<AIFireBrain>({0, 0, 0}, [](HitScanWeapon& g) { g.force = 20000; });
  frames(3);
  // Raised by 1 m, the aim point is (6, 1.2, 0). The ray comes down from 1.5 and meets the near
  // face, x = 5, at y = 1.25, which is off the car's centre at 0.75.
  s.motor->lastVisibleTargetPosition = {6, 0.2f, 0};
  s.gun->Fire();
  ASSERT_TRUE(s.gun->hitObject);
  EXPECT_FLOAT_EQ(health.currentHealth(), 90);
  // The push shows in the velocity only after physics has stepped.
  frames(2);
  // force × direction ÷ (step × 100) for one step: about 10,000 N on 1,000 kg.
  EXPECT_GT(rb.velocity().x, 0.1f);
  EXPECT_GT(rb.velocity().x, 3 * std::abs(rb.velocity().z));
  // Struck below its centre, the car also turns a little.
  EXPECT_GT(glm::length(rb.angularVelocity()), 0);
}

TEST_F(WeaponTest, AWallInTheWayTakesTheShot) {
  GameObject& wall = make("Wall");
  // The wall fills z 3.5 to 4.5 and y 0 to 4, so it covers the whole line from the eyes to the
  // player at z = 8.
  wall.transform().setPosition({0, 2, 4});
  wall.addComponent<BoxCollider>().setSize({6, 4, 1});
  Shooter s = shooter<AIFireBrain>({0, 0, 0});
  frames(3);
  burst(s);
  EXPECT_EQ(s.tracer->plays, 3);
  EXPECT_FLOAT_EQ(playerHealth->currentHealth(), 100);
  Vec3 from, to;
  // Has to be asked soon after the burst, because a shot stops being shown after kShotShownFor.
  ASSERT_TRUE(s.gun->shownShot(from, to));
  EXPECT_NEAR(to.z, 3.5f, 0.01f) << "the shot's line ends on the wall";
}

TEST_F(WeaponTest, TheTwoGunsShowTheirEffectsDifferentlyAndAShotIsShownForAMoment) {
  struct Case {
    const char* what;
    bool npcAttack;
    bool hit;
    int tracer, flash;
  };
  // AIFireBrain plays both effects whether it hits or not, while NPCAttack plays them only for a
  // hit.
  for (const Case c :
       {Case{"AIFireBrain hit", false, true, 1, 1}, Case{"AIFireBrain missed", false, false, 1, 1},
        Case{"NPCAttack hit", true, true, 1, 1}, Case{"NPCAttack missed", true, false, 0, 0}}) {
    SCOPED_TRACE(c.what);
    putPlayer(c.hit ? Vec3{0, 0, 8} : Vec3{30, 0, 30});
    auto single = [](HitScanWeapon& g) { g.burstShots = 1; };
    Shooter s = c.npcAttack ? shooter<NPCAttack>({0, 0, 0}, single)
                            : shooter<AIFireBrain>({0, 0, 0}, single);
    frames(3);
    // Aimed at the place 8 m ahead, where the player stands or not.
    s.motor->lastVisibleTargetPosition = {0, 0, 8};
    // Fires directly, because fireAtPlayer would aim at wherever the player was moved and the
    // missing cases would hit.
    s.gun->Fire();
    EXPECT_EQ(s.gun->hitObject, c.hit);
    EXPECT_EQ(s.tracer->plays, c.tracer);
    EXPECT_EQ(s.flash->plays, c.flash);
    if (c.tracer) {
      // The tracer points the way the shot went.
      EXPECT_GT(s.tracer->transform().forward().z, 0.99f);
    }
    Vec3 from, to;
    // The shot's line is available even for the NPCAttack miss, which plays no effect at all.
    ASSERT_TRUE(s.gun->shownShot(from, to));
    EXPECT_NEAR(distance(from, {0, 1.5f, 0}), 0, 0.01f);
    // The player's capsule has a radius of 0.4 around z = 8, so its near side is at 7.6. A miss
    // has no hit point and the line ends at the aim point, z = 8.
    EXPECT_NEAR(to.z, c.hit ? 7.6f : 8.0f, 0.05f) << "hit point, or the aim point";
    seconds(HitScanWeapon::kShotShownFor + 0.05);
    EXPECT_FALSE(s.gun->shownShot(from, to));
    rt->destroy(*s.object);
    frames(1);
  }
}

TEST_F(WeaponTest, AGunSwitchedOffInTheMiddleOfABurstDoesNotFinishItWhenSwitchedOn) {
  Shooter s = shooter<AIFireBrain>({0, 0, 0}, [](HitScanWeapon& g) { g.burstShots = 5; });
  frames(3);
  fireAtPlayer(s);
  // One of five shots has been fired. Switching off must drop the other four and also close the
  // burst, or doneShooting would stay false.
  s.gun->setEnabled(false);
  frames(30);
  s.gun->setEnabled(true);
  // Waits again after switching on, so that a resumed burst would show up as extra plays.
  frames(30);
  EXPECT_EQ(s.tracer->plays, 1);
  EXPECT_TRUE(s.gun->doneShooting);
}

TEST_F(WeaponTest, AMeleeWeaponDrawsItsIntervalWhenEnabled) {
  Shooter s = shooter<AIFireBrain>({0, 0, 0}, [](HitScanWeapon& g) {
    g.isMeleeAttack = true;
    g.minFireRate = 0.3f;
    g.maxFireRate = 0.4f;
  });
  // No frame has run yet, so the interval was drawn while the character was being born.
  EXPECT_GE(s.gun->fireRate, 0.3f);
  EXPECT_LE(s.gun->fireRate, 0.4f);
  // A start time two intervals before zero, for example -0.7 for an interval of 0.35, leaves the
  // first attack nothing to wait for even at time 0.
  EXPECT_FLOAT_EQ(s.gun->shootStartTime, -2 * s.gun->fireRate);
}

// --- death --------------------------------------------------------------------------------

TEST_F(WeaponTest, DeathStopsTheMotorGunAndAgentAndPlaysADrawnDeathAnimation) {
  Shooter s = shooter<AIFireBrain>({0, 0, 0});
  // A second collider on the root, beside the one on the Body child, to see that death switches
  // off the character's own collider.
  auto& own = s.object->addComponent<CapsuleCollider>();
  // With a single entry the draw has only one possible result.
  s.death->possibleDeathAnimation = {"Shot Death"};
  int died = 0;
  s.death->onDie.subscribe([&] { ++died; });
  frames(5);
  ASSERT_TRUE(s.agent->isOnNavMesh());
  // Opens a three-shot burst just before death, so two shots are still due when Die is called.
  fireAtPlayer(s);
  s.death->Die();
  EXPECT_EQ(died, 1);
  EXPECT_FALSE(s.motor->enabled());
  EXPECT_FALSE(s.gun->enabled());
  EXPECT_FALSE(s.agent->enabled());
  EXPECT_FALSE(own.enabled());
  EXPECT_TRUE(s.animator->applyRootMotion);
  EXPECT_FLOAT_EQ(s.animator->getLayerWeight(CharacterDamage::kDeathLayer), 1);
  EXPECT_TRUE(s.animator->getBool("Die"));
  EXPECT_EQ(s.death->clipOverrides[CharacterDamage::kDeathClip], "Shot Death");
  EXPECT_FALSE(s.motor->isRoutineRunning(ai::motor_texts::StandWatch));
  frames(30);
  EXPECT_EQ(s.tracer->plays, 1) << "the burst died with it";
  // An officer stays where it fell.
  seconds(7);
  // Seven seconds is longer than the six after which a dead pedestrian is removed. This shooter
  // does not have that tag.
  EXPECT_FALSE(s.object->destroying());
  EXPECT_EQ(rt->find("Shooter"), s.object);
  // A repeated Die must not raise onDie again.
  s.death->Die();
  EXPECT_EQ(died, 1) << "one death";
}

TEST_F(WeaponTest, TheDeathAnimationIsDrawnFromTheListAndAnEmptyListKeepsTheClip) {
  Shooter s = shooter<AIFireBrain>({0, 0, 0});
  s.death->possibleDeathAnimation = {"A", "B", "C"};
  std::set<std::string> drawn;
  // If the three clips are equally likely, 40 draws miss one of them less than once in a million
  // runs.
  for (int i = 0; i < 40; ++i) {
    // Each call replaces the override for the same clip, so the value is read after every draw.
    s.death->SetUpRandomDeathAnimation();
    drawn.insert(s.death->clipOverrides[CharacterDamage::kDeathClip]);
  }
  EXPECT_EQ(drawn, (std::set<std::string>{"A", "B", "C"}));

  Shooter bare = shooter<AIFireBrain>({5, 0, 0});
  bare.death->Die();
  EXPECT_FALSE(bare.motor->enabled()) << "it still goes down";
  EXPECT_TRUE(bare.death->clipOverrides.pairs.empty());
}

TEST_F(WeaponTest, ADeadPedestrianIsRemovedSixSecondsLater) {
  Shooter s = shooter<AIFireBrain>({0, 0, 0});
  // The tag alone marks this character for removal; otherwise it is built like the one that stays
  // where it fell.
  s.object->setTag(core::tags::Pedestrain);
  frames(2);
  s.death->Die();
  // The two waits end at 5.9 and 6.1 s, on either side of the six-second removal.
  seconds(5.9);
  EXPECT_EQ(rt->find("Shooter"), s.object);
  seconds(0.2);
  EXPECT_EQ(rt->find("Shooter"), nullptr);
}

TEST_F(WeaponTest, WithoutAMotorDeathDoesNothing) {
  GameObject& o = make("Bystander");
  auto& collider = o.addComponent<CapsuleCollider>();
  auto& death = o.addComponent<CharacterDamage>();
  int died = 0;
  death.onDie.subscribe([&] { ++died; });
  // Die must leave before it changes anything: the event stays silent and the collider stays on.
  death.Die();
  EXPECT_EQ(died, 0);
  EXPECT_TRUE(collider.enabled());
}

}  // namespace
}  // namespace citywide::testing
