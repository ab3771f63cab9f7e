// Street props: knocked over by a car or a power, standing again once the player is far; loose
// objects that snap back after a push; and where the city generator puts them.
#include "traffic/street_props.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "core/game_controller.hpp"
#include "core/names.hpp"
#include "core/powers_handler.hpp"
#include "platform/physics/physics.hpp"
#include "scenes/city.hpp"
#include "support/fixtures.hpp"
#include "traffic/street_props_install.hpp"

namespace citywide::testing {
namespace {

using core::MGameController;
using traffic::CollisionDetataction;
using traffic::FallingObj;
using traffic::FallingPhysics;
using traffic::PoleCollision;
using traffic::RigidObject;

// A ground slab to fall on, a game controller with a player, and props built as the open world
// builds them.
class PropsTest : public RuntimeTest {
 protected:
  // Sets up a bare world: a slab to stand on, a controller, and a player who goes only where a
  // test puts him. The tests decide how far away he is by moving his transform, the one handed to
  // the controller.
  PropsTest() {
    GameObject& ground = make("Ground");
    // The slab is 1 m thick and centred half a metre down, so its top face lies at y = 0, the
    // height at which the tests place props.
    ground.transform().setPosition({0, -0.5f, 0});
    ground.addComponent<BoxCollider>().setSize({400, 1, 400});
    gc = &make("GameController").addComponent<MGameController>();
    player = &make("Player");
    player->setTag(core::tags::Player);
    auto& body = player->addComponent<CapsuleCollider>();
    // A centre at 0.9 with a height of 1.8 makes the capsule span y = 0 to 1.8, so the player's
    // position is that of his feet.
    body.setCenter({0, 0.9f, 0});
    body.setHeight(1.8f);
    body.setRadius(0.4f);
    // Kinematic, so neither gravity nor a blast or a falling prop moves the player and changes the
    // distances under test.
    player->addComponent<Rigidbody>().setKinematic(true);
    player->transform().setPosition({0, 0, -10});
    gc->player = &player->transform();
  }
  // The runtime goes first because file_ and audio_ are destroyed right after this body, before
  // the base class is; otherwise objects built with them would outlive them.
  ~PropsTest() override { rt.reset(); }

  // A prop of `kind` standing at `at`, as the open world places one.
  GameObject& prop(traffic::StreetPropKind kind, Vec3 at) {
    const ConfigSection config{file_, file_.root(), ""};
    core::GameplayBuild b{scene(), config, audio_, true};
    traffic::installStreetProps(b, {{at, 0, kind}});
    // Relies on the install adding its parent object last among the scene's roots, with the new
    // prop as its last child. Each call makes such a parent, so tests that are done with a prop
    // destroy the parent rather than the prop alone.
    GameObject& parent = *scene().rootObjects().back();
    return parent.transform().children().back()->gameObject();
  }

  // A car: a kinematic body moved by the test, its PoleCollision, and a trigger box around it
  // that hands props to it.
  struct Car {
    // These point into the scene and own nothing; they dangle once the car's object is destroyed.
    GameObject* object;
    PoleCollision* poles;
    Rigidbody* body;
  };
  Car car(Vec3 at) {
    Car c{};
    c.object = &make("Car");
    c.object->transform().setPosition(at);
    c.object->addComponent<BoxCollider>().setSize({2, 1.5f, 4.5f});
    c.body = &c.object->addComponent<Rigidbody>();
    c.body->setKinematic(true);
    c.poles = &c.object->addComponent<PoleCollision>();
    GameObject& trigger = make("PropTrigger", &c.object->transform());
    auto& box = trigger.addComponent<BoxCollider>();
    // Larger than the 2 × 1.5 × 4.5 body: it stands out 0.5 m on each side and 0.75 m in front and
    // behind, so a prop enters the trigger before the solid box reaches it.
    box.setSize({3, 2, 6});
    box.setTrigger(true);
    trigger.addComponent<CollisionDetataction>().polcol = c.poles;
    return c;
  }

  // Drives the car along +z at `speed` m/s for `secs` seconds.
  void drive(Car& c, float speed, double secs) {
    // Rounded to the nearest frame, because a quotient that lands just under a whole number would
    // lose a frame if it were cut off.
    const int n = static_cast<int>(std::lround(secs / kFrame));
    for (int i = 0; i < n; ++i) {
      // The car is moved before each frame by one frame's share of the speed; no velocity is ever
      // set on its body, so its motion comes from these steps alone.
      c.object->transform().setPosition(c.object->transform().position() +
                                        Vec3{0, 0, speed * static_cast<float>(kFrame)});
      frames(1);
    }
  }

  MGameController* gc;
  GameObject* player;

 private:
  ConfigFile file_{"test.json"};
  core::AudioAssets audio_;
};

// The whole path is exercised here: the car's trigger meets the prop, hands it to PoleCollision,
// and the prop gets a body with the mass of its kind.
TEST_F(PropsTest, ACarFasterThanTheThresholdKnocksAPropOverWithItsKindsMass) {
  struct Case {
    traffic::StreetPropKind kind;
    float mass;
  };
  using K = traffic::StreetPropKind;
  for (const Case c : {Case{K::Tree, 50}, Case{K::Pole, 10}, Case{K::Cone, 1},
                       Case{K::RoadBlock, 5}, Case{K::Other, 30}}) {
    SCOPED_TRACE(traffic::streetPropName(c.kind));
    GameObject& p = prop(c.kind, {0, 0, 10});
    // The trigger's front starts at z = 3, half its 6 m length. Driving 8 m/s for 1.5 s covers 12
    // m and brings it to z = 15, well past the prop at z = 10.
    Car k = car({0, 0.75f, 0});
    frames(2);
    drive(k, 8, 1.5);
    Rigidbody* body = p.getComponent<Rigidbody>();
    // A standing prop has no Rigidbody, so finding one is the first sign of a hit. This must be an
    // ASSERT, as the next line dereferences it.
    ASSERT_NE(body, nullptr);
    EXPECT_FLOAT_EQ(body->mass(), c.mass);
    EXPECT_EQ(k.poles->propphysics.get(), body);
    EXPECT_EQ(p.tag(), core::tags::Untagged);
    EXPECT_TRUE(p.getComponent<FallingPhysics>()->isDown());
    EXPECT_TRUE(p.getComponent<FallingPhysics>()->isRoutineRunning(FallingPhysics::kCheckDistance));
    // Car and prop are both removed, and a frame is run, so that the next kind meets an empty road
    // at the same coordinates.
    rt->destroy(*k.object);
    rt->destroy(p.transform().parent()->gameObject());
    frames(1);
  }
}

// CheckProp is called directly, since the short drive only gives the car a speed: it moves 1 m
// from z = -20 and its trigger never gets near either prop. The comparison is strict: a speed
// equal to the threshold does nothing, while 0.01 above it knocks the prop over.
TEST_F(PropsTest, ACarAtTheThresholdSpeedLeavesThePropStanding) {
  GameObject& p = prop(traffic::StreetPropKind::Cone, {0, 0, 2});
  GameObject& bare = make("Crate");  // a prop without FallingPhysics
  bare.setTag(core::tags::prop);
  bare.addComponent<BoxCollider>();
  Car k = car({0, 0.75f, -20});
  frames(2);
  drive(k, 5, 0.2);
  const float kmh = k.poles->speed();
  // 5 m/s is 18 km/h, so a reading above 5 shows that the speed is not given in m/s.
  ASSERT_GT(kmh, 5);
  k.poles->minforcetofall = kmh;
  k.poles->CheckProp(p);
  EXPECT_EQ(p.getComponent<Rigidbody>(), nullptr);
  EXPECT_EQ(p.tag(), core::tags::prop);
  k.poles->minforcetofall = kmh - 0.01f;
  k.poles->CheckProp(bare);
  ASSERT_NE(bare.getComponent<Rigidbody>(), nullptr);
  EXPECT_FLOAT_EQ(bare.getComponent<Rigidbody>()->mass(), traffic::kUnknownPropMass);
  EXPECT_FLOAT_EQ(k.poles->minforcetofall, 1) << "as designed, a hit resets the threshold";
  // With nothing to stand it up again it stays down, however far the player goes.
  player->transform().setPosition({300, 0, 300});
  // Long enough for several of the 5 s checks that would stand up a prop with FallingPhysics.
  seconds(20);
  EXPECT_NE(bare.getComponent<Rigidbody>(), nullptr);
  EXPECT_EQ(bare.tag(), core::tags::Untagged);
}

// The prop stands again at the first 5 s check at which the player is 50 m or more away.
TEST_F(PropsTest, AKnockedPropStandsAgainAtTheFirstCheckWithThePlayerFarAway) {
  struct Case {
    // Checks come 5, 10 and 15 s after the hit. A player who leaves after 7 s has missed the one
    // at 5 s, when he was still near, so the prop stands at 10 s.
    double leaveAfter;  // seconds after the hit
    double standsAt;
  };
  for (const Case c : {Case{1, 5}, Case{7, 10}, Case{12, 15}}) {
    SCOPED_TRACE(c.leaveAfter);
    player->transform().setPosition({0, 0, -10});
    GameObject& p = prop(traffic::StreetPropKind::Pole, {0, 0, 0});
    frames(2);
    const Vec3 standing = p.transform().position();
    const Quat upright = p.transform().rotation();
    auto& falling = *p.getComponent<FallingPhysics>();
    // Knocks the prop over without a car, so the time of the hit is known exactly.
    falling.ImmediateDeath();
    const double hitAt = rt->time();
    seconds(c.leaveAfter);
    EXPECT_GT(distance(p.transform().position(), standing), 0.3f) << "it fell";
    // 60 m from where the pole stood, beyond the 50 m limit; until now he was 10 m away.
    player->transform().setPosition({0, 0, 60});
    while (falling.isDown() && rt->time() < hitAt + 30) frames(1);
    // The loop above gives up 30 s after the hit, so a prop that never stands fails here instead
    // of hanging the test. The tolerance allows for checks falling between frames.
    EXPECT_NEAR(rt->time() - hitAt, c.standsAt, 1.5 * kFrame);
    EXPECT_EQ(p.tag(), core::tags::prop);
    EXPECT_LT(distance(p.transform().position(), standing), 1e-4f);
    // The absolute value is needed because a quaternion and its negative describe the same
    // rotation.
    EXPECT_GT(std::abs(glm::dot(p.transform().rotation(), upright)), 0.9999f);
    EXPECT_FLOAT_EQ(falling.distfromPlayer, 0);
    // Standing, it can be knocked over again.
    falling.ImmediateDeath();
    EXPECT_TRUE(falling.isDown());
    rt->destroy(p.transform().parent()->gameObject());
    frames(1);
  }
}

// The blast reaches 40 m from the player at z = -10, that is to z = 30: the pole at z = 10 is
// inside, the one at z = 60 is not.
TEST_F(PropsTest, APowersBlastKnocksStandingPropsOverAwayFromThePlayer) {
  GameObject& near = prop(traffic::StreetPropKind::Pole, {0, 0, 10});
  GameObject& far = prop(traffic::StreetPropKind::Pole, {0, 0, 60});
  frames(2);
  std::vector<Collider*> scratch;
  core::killInSphere(*rt, player->transform().position(), 40, 1u << 0, scratch,
                     &player->transform());
  EXPECT_TRUE(near.getComponent<FallingPhysics>()->isDown());
  EXPECT_FALSE(far.getComponent<FallingPhysics>()->isDown());
  // Time for the pole to tip. Upright, its up vector has z = 0; the 0.3 asked for below is a lean
  // of about 17 degrees towards +z.
  seconds(2);
  // The pole leans away from the player, who stands at -z.
  EXPECT_GT(near.transform().up().z, 0.3f);
  EXPECT_GT(near.transform().position().z, 10);
}

TEST_F(PropsTest, ALooseObjectSnapsBackSevenSecondsAfterTheLastPush) {
  GameObject& bin = prop(traffic::StreetPropKind::Loose, {0, 0, 0});
  frames(2);
  auto& loose = *bin.getComponent<RigidObject>();
  const Vec3 home = bin.transform().position();
  Collider& pusher = *player->getComponent<Collider>();
  GameObject& stranger = make("Stranger");
  stranger.transform().setPosition({20, 0.5f, 20});
  Collider& other = stranger.addComponent<BoxCollider>();

  // The contact is made up and sent by hand. Later only its collider is changed, so the collider
  // alone decides whether the push counts.
  Collision touch{&other, {0, 0, 0}, home, {0, 0, 1}};
  sendCollisionEnter(bin, touch);
  EXPECT_FALSE(loose.isRunning) << "only the player and traffic cars count";

  touch.collider = &pusher;
  sendCollisionEnter(bin, touch);
  ASSERT_TRUE(loose.isRunning);
  // A message carries no force, so the push itself is imitated with a velocity.
  bin.getComponent<Rigidbody>()->setVelocity({0, 0, 3});
  seconds(5);
  sendCollisionEnter(bin, touch);  // a second push restarts the wait
  EXPECT_GT(distance(bin.transform().position(), home), 1);
  // Now 11.9 s after the first push but 6.9 s after the second. Had the wait not restarted, the
  // bin would have gone home at 7 s.
  seconds(6.9);
  EXPECT_TRUE(loose.isRunning);
  EXPECT_GT(distance(bin.transform().position(), home), 1);
  seconds(0.2);
  EXPECT_FALSE(loose.isRunning);

  EXPECT_LT(distance(bin.transform().position(), home), 1e-3f);
  // Velocity left over from the push would carry the bin off again during these frames.
  frames(30);
  EXPECT_LT(distance(bin.transform().position(), home), 0.01f) << "and it stays there";
}

// --- the small supports -------------------------------------------------------------------

TEST_F(PropsTest, ATaggedTriggerRaisesItsEventsForItsTagOrThePlayerAfterItsWait) {
  struct Case {
    const char* what;
    bool playerDetector;
    const char* enteringTag;
    bool enteringIsPlayer;
    bool raised;
  };
  // The events are raised when the tag matches, or when the player enters and the zone is a player
  // detector. Being the player is not enough for a plain zone, and being a detector does not
  // switch the tag off.
  for (const Case c : {Case{"tag, plain", false, "Crash", false, true},
                       Case{"other tag, plain", false, "Enemy", false, false},
                       Case{"the player, plain", false, "Player", true, false},
                       Case{"the player, detector", true, "Player", true, true},
                       Case{"tag, detector", true, "Crash", false, true},
                       Case{"other tag, detector", true, "Enemy", false, false}}) {
    SCOPED_TRACE(c.what);
    GameObject& zone = make("Zone");
    auto& tagged = zone.addComponent<traffic::TaggedCollision>();
    tagged.tagDetector = "Crash";
    tagged.isPlayerDetector = c.playerDetector;
    tagged.TriggerEventWait = 0.5f;
    int raised = 0;
    tagged.onTriggerEnterEvents.subscribe([&] { ++raised; });
    GameObject& thing = make("Thing");
    thing.setTag(c.enteringTag);
    Collider& entering =
        c.enteringIsPlayer ? *player->getComponent<Collider>() : thing.addComponent<BoxCollider>();
    sendTriggerEnter(zone, entering);
    // The two waits bracket the 0.5 s delay: nothing at 0.45 s, raised by 0.55 s.
    seconds(0.45);
    EXPECT_EQ(raised, 0);
    seconds(0.1);
    EXPECT_EQ(raised, c.raised ? 1 : 0);
    // The player walking in himself is neither lifted out of anything nor switched off.
    EXPECT_TRUE(player->activeSelf());
    rt->destroy(zone);
    rt->destroy(thing);
    frames(1);
  }
}

// The collider that enters belongs to the jet pack, with the player only its child. He has to be
// detached, because switching off a parent would make him inactive in the scene too.
TEST_F(PropsTest, APlayerDetectorLiftsThePlayerOutOfWhatCarriedHimInAndSwitchesItOff) {
  GameObject& zone = make("Zone");
  auto& tagged = zone.addComponent<traffic::TaggedCollision>();
  tagged.isPlayerDetector = true;
  GameObject& jet = make("JetPack");
  Collider& jetBody = jet.addComponent<BoxCollider>();
  player->transform().setParent(&jet.transform());
  sendTriggerEnter(zone, jetBody);
  EXPECT_EQ(player->transform().parent(), nullptr);
  EXPECT_TRUE(player->activeSelf());
  EXPECT_FALSE(jet.activeSelf());
}

TEST_F(PropsTest, ACapsuleIsSolidWhileSomethingIsInItsTrigger) {
  GameObject& gate = make("Gate");
  auto& capsule = gate.addComponent<CapsuleCollider>();
  capsule.setTrigger(true);
  auto& solid = gate.addComponent<traffic::TriggerToCollider>();
  // The component is given no collider; it has found the capsule on its own object by the end of
  // this frame.
  frames(1);
  ASSERT_EQ(solid.collider.get(), &capsule);
  // Something walks in: the capsule turns solid and stays so while it is there, though turning
  // solid reports the trigger's exits.
  player->transform().setPosition({0, 0, 0});
  frames(3);
  EXPECT_FALSE(capsule.isTrigger());
  frames(10);
  EXPECT_FALSE(capsule.isTrigger()) << "it flipped back";
  // The player is still standing in the gate. Only the collision exit is sent, which shows that
  // this message, and not a trigger exit, makes the capsule a trigger again.
  Collision left{player->getComponent<Collider>(), {0, 0, 0}, {0, 0, 0}, {0, 1, 0}};
  sendCollisionExit(gate, left);
  EXPECT_TRUE(capsule.isTrigger());
}

TEST_F(PropsTest, TrashGoesWhereTheEventPutsItAndAShortLivedObjectGoesAfterTwoSeconds) {
  GameObject& trash = make("Trash");
  auto& pool = trash.addComponent<traffic::MRigidbodies>();
  GameObject& blue = make("BlueTrash");
  blue.setActive(false);
  // The other colours stay unset, which the call with TrashRed depends on.
  pool.blueTrashRigidBody = &blue;
  ASSERT_EQ(traffic::MRigidbodies::Instance(*rt), &pool);
  GameObject& there = make("There");
  there.transform().setPosition({3, 0, 4});
  pool.ActivateTrash(there.transform(), core::tags::TrashRed);  // none set: nothing happens
  pool.ActivateTrash(there.transform(), "Enemy");
  EXPECT_FALSE(blue.activeSelf());
  pool.ActivateTrash(there.transform(), core::tags::TrashBlue);
  EXPECT_TRUE(blue.activeSelf());
  EXPECT_EQ(blue.transform().position(), Vec3(3, 0, 4));

  GameObject& puff = make("Puff");
  puff.addComponent<traffic::MTRigid>();
  seconds(1.9);
  EXPECT_TRUE(puff.activeSelf());
  seconds(0.2);
  EXPECT_FALSE(puff.activeSelf());
}

// --- placement ----------------------------------------------------------------------------

// Metres from `p` to the nearest point of the lanes that `pick` accepts.
template <class Pick>
float nearestLanePoint(const scenes::CityPlan& plan, const Vec3& p, Pick pick) {
  // Stays infinite when no lane is accepted, which passes every lower bound. Distances are to the
  // lane's points, not to the stretches between them.
  float best = INFINITY;
  for (const Lane& lane : plan.lanes)
    if (pick(lane))
      for (const LanePoint& q : lane.points) best = std::min(best, distance(p, q.position));
  return best;
}

TEST(StreetPropPlacement, PropsStandOnTheSidewalksOffEveryLaneAsManyOfEachKindAsConfigured) {
  scenes::CityConfig c;
  c.treeProps = 30;
  c.poleProps = 20;
  c.coneProps = 10;
  c.roadBlockProps = 5;
  c.otherProps = 5;
  c.looseProps = 10;
  const scenes::CityPlan plan = scenes::planCity(c, 3);
  // 30 + 20 + 10 + 5 + 5 + 10: every prop asked for found a place.
  ASSERT_EQ(plan.props.size(), 80u);
  std::map<traffic::StreetPropKind, int> kinds;
  for (const auto& spot : plan.props) {
    ++kinds[spot.kind];
    const Vec3 p = spot.position;
    // On a sidewalk: in a street's corridor, off its carriageway, outside every block.
    bool onSidewalk = false;
    for (const auto& s : plan.streets) {
      // A street along x has a fixed z, so the distance from its centre line is measured in z; for
      // the others it is measured in x.
      const float across = std::abs((s.alongX ? p.z : p.x) - s.at);
      // For example, a 10 m road in a 16 m corridor has its sidewalks between 5 and 8 m from the
      // centre line.
      if (across > s.roadWidth / 2 && across < s.corridorWidth / 2) onSidewalk = true;
      // Tested against every street, since a spot on one street's sidewalk could lie on the
      // carriageway of a street crossing it. The 0.25 m keeps props back from the kerb.
      if (across < s.roadWidth / 2 + 0.25f)
        ADD_FAILURE() << "on the carriageway at " << p.x << ", " << p.z;
    }
    EXPECT_TRUE(onSidewalk) << p.x << ", " << p.z;
    // Block corners are two-dimensional: their y holds the world's z.
    for (const auto& b : plan.blocks)
      EXPECT_FALSE(p.x > b.min.x && p.x < b.max.x && p.z > b.min.y && p.z < b.max.y);
    EXPECT_GT(nearestLanePoint(plan, p, [](const Lane& l) { return !l.isSidewalk; }), 2)
        << "clear of the road lanes";
    EXPECT_GT(nearestLanePoint(plan, p, [](const Lane& l) { return l.isSidewalk; }), 0.9f)
        << "clear of where pedestrians walk";
  }
  using K = traffic::StreetPropKind;
  EXPECT_EQ(kinds[K::Tree], 30);
  EXPECT_EQ(kinds[K::Pole], 20);
  EXPECT_EQ(kinds[K::Cone], 10);
  EXPECT_EQ(kinds[K::RoadBlock], 5);
  EXPECT_EQ(kinds[K::Other], 5);
  EXPECT_EQ(kinds[K::Loose], 10);
  // No two props share a place.
  for (size_t i = 0; i < plan.props.size(); ++i)
    for (size_t k = i + 1; k < plan.props.size(); ++k)
      EXPECT_GT(distance(plan.props[i].position, plan.props[k].position), 1);
}

TEST(StreetPropPlacement, TheSeedDecidesThePlacesAndTheCountsChangeNothingElse) {
  scenes::CityConfig c;
  const auto a = scenes::planCity(c, 5), again = scenes::planCity(c, 5),
             other = scenes::planCity(c, 6);
  ASSERT_EQ(a.props.size(), again.props.size());
  for (size_t i = 0; i < a.props.size(); ++i) {
    EXPECT_EQ(a.props[i].position, again.props[i].position);
    EXPECT_EQ(a.props[i].kind, again.props[i].kind);
  }
  // Two seeds may share some places by chance, so more than half must differ rather than all.
  // Indexing the other plan by this one's size relies on the count coming from the configuration,
  // not the seed.
  int moved = 0;
  for (size_t i = 0; i < a.props.size(); ++i)
    moved += a.props[i].position != other.props[i].position;
  EXPECT_GT(moved, static_cast<int>(a.props.size()) / 2);

  // Dropping the trees must leave police and building heights as they were, so placing props may
  // not disturb the random choices behind them.
  c.treeProps = 0;
  const auto fewer = scenes::planCity(c, 5);
  ASSERT_EQ(fewer.police.size(), a.police.size());
  for (size_t i = 0; i < a.police.size(); ++i)
    EXPECT_EQ(fewer.police[i].position, a.police[i].position);
  for (size_t i = 0; i < a.blocks.size(); ++i)
    EXPECT_EQ(fewer.blocks[i].height, a.blocks[i].height);
}

}  // namespace
}  // namespace citywide::testing
