/*
 * Puts a character together from health, events, movement and driving and checks how these parts
 * act on each other. Death can come from a message, from damage or from a direct kill; walking
 * needs a mesh below the character, so those tests call ground() first. Driving walks to the
 * vehicle's seat, parents the character to it and calls the vehicle back at each stage. A
 * recording vehicle notes these calls so that their exact order can be compared.
 */
#include "platform/character/character.hpp"

#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

class CharacterTest : public RuntimeTest {
 protected:
  // A 100 m x 100 m walkable ground and a character standing on it at the origin.
  GameObject& ground() {
    GameObject& g = make("Ground");
    g.addComponent<NavMeshSurface>().size = {100, 0.2f, 100};
    return g;
  }
  GameObject& character(const Vec3& at = {0, 0, 0}) {
    GameObject& c = make("Hero");
    c.transform().setPosition(at);
    c.addComponent<Health>();
    c.addComponent<CharacterEvents>();
    c.addComponent<Locomotion>();
    c.addComponent<DriveAbility>();
    return c;
  }
};

TEST_F(CharacterTest, ImmediateDeathSentUpwardFromAChildKillsOnce) {
  GameObject& hero = character();
  GameObject& hand = make("Hand", &hero.transform());
  auto& health = *hero.getComponent<Health>();
  auto& events = *hero.getComponent<CharacterEvents>();
  int deaths = 0, namedDeaths = 0;
  health.onDeath.subscribe([&] { ++deaths; });
  events.OnDeath.subscribe([&](Vec3, Vec3, Handle<GameObject>) { ++namedDeaths; });
  // The hand has no component of its own, so a true result means the message found its receiver on
  // the parent.
  EXPECT_TRUE(hand.sendMessageUpwards("ImmediateDeath"));
  // The second message reaches a character that is already dead and must not raise either death
  // event again.
  hand.sendMessageUpwards("ImmediateDeath");
  EXPECT_TRUE(health.isDead());
  EXPECT_EQ(health.currentHealth(), 0.0f);
  EXPECT_EQ(deaths, 1);
  EXPECT_EQ(namedDeaths, 1);
  health.damage(10);  // the dead take no more damage
  EXPECT_EQ(deaths, 1);
  health.ResetMe();
  EXPECT_FALSE(health.isDead());
  EXPECT_EQ(health.currentHealth(), health.maxHealth);
}

TEST_F(CharacterTest, DamageLowersHealthAndKillsAtZero) {
  GameObject& hero = character();
  auto& health = *hero.getComponent<Health>();
  std::vector<float> hits;
  health.onDamage.subscribe([&](float a) { hits.push_back(a); });
  health.damage(30);
  health.damage(-5);  // ignored
  health.damage(100);
  // Listeners get the amounts 30 and 100 as they were passed in; the ignored -5 leaves no entry.
  EXPECT_EQ(hits, (std::vector<float>{30, 100}));
  EXPECT_TRUE(health.isDead());
}

TEST_F(CharacterTest, LocomotionWalksToAPointOnTheMesh) {
  ground();
  GameObject& hero = character();
  auto& loco = *hero.getComponent<Locomotion>();
  int arrivals = 0;
  loco.onArrived.subscribe([&] { ++arrivals; });
  ASSERT_TRUE(loco.moveTo({20, 0, 10}));
  seconds(5);
  EXPECT_TRUE(loco.moving());  // 22 m at 2 m/s takes longer
  // The straight way is about 22.4 m, or 11.2 s at 2 m/s, so the walk is still on after 5 s and
  // over after 15 s.
  seconds(10);
  EXPECT_FALSE(loco.moving());
  EXPECT_EQ(arrivals, 1);
  const Vec3 p = hero.transform().position();
  EXPECT_NEAR(p.x, 20, 0.5);
  EXPECT_NEAR(p.z, 10, 0.5);
  // A target too far from the mesh is refused through the return value and no walk begins.
  EXPECT_FALSE(loco.moveTo({500, 0, 500}));  // nowhere near the mesh
}

// Records the drive ability's calls.
class RecordingVehicle : public Component, public DriveSource {
 public:
  // One entry for each callback, in the order received. The door callback has no argument, so
  // opening and closing look the same here.
  std::vector<std::string> calls;
  Transform* seat = nullptr;
  void GoingForVehicle(GameObject&) override { calls.push_back("GoingFor"); }
  void EnterVehicle(GameObject&) override { calls.push_back("Enter"); }
  void OpenCloseDoor() override { calls.push_back("Door"); }
  void EnteredVehicle(GameObject&) override { calls.push_back("Entered"); }
  void ExitVehicle(GameObject&) override { calls.push_back("Exit"); }
  void ExitedVehicle(GameObject&) override { calls.push_back("Exited"); }
  Transform& VehicleTransform() override { return transform(); }
  Transform* DriverLocation() override { return seat; }
  int AnimatorID() const override { return 1; }
  float EnteringDelay() const override { return 1.2f; }
};

TEST_F(CharacterTest, DriveAbilityCallsTheVehicleInOrder) {
  ground();
  GameObject& hero = character({0, 0, 0});
  GameObject& car = make("Car");
  car.transform().setPosition({10, 0, 0});
  auto& vehicle = car.addComponent<RecordingVehicle>();
  vehicle.seat = &make("Seat", &car.transform()).transform();
  // One metre to the side of the car at x = 10, so the seat is at x = 9. That is the 9 m the
  // character has to walk.
  vehicle.seat->setLocalPosition({-1, 0, 0});
  auto& ability = *hero.getComponent<DriveAbility>();

  ASSERT_TRUE(ability.enter(vehicle));
  EXPECT_FALSE(ability.enter(vehicle));  // busy
  // The refused second call must not announce itself to the vehicle, so there is still just one
  // entry.
  EXPECT_EQ(vehicle.calls, (std::vector<std::string>{"GoingFor"}));
  // 9 m at 2 m/s takes 4.5 s, which leaves 3.5 s for getting in, including the vehicle's delay of
  // 1.2 s.
  seconds(8);  // walk 9 m, get in
  EXPECT_EQ(ability.state(), DriveAbility::State::Driving);
  EXPECT_TRUE(hero.transform().isChildOf(*vehicle.seat));
  // Movement is under outside control while seated and has to be given back on exit, or the
  // character could not walk afterwards.
  EXPECT_TRUE(hero.getComponent<Locomotion>()->controlled());

  // The seat moves along to x = 29. The exit must use that place and not the one where the
  // character got in.
  car.transform().setPosition({30, 0, 0});  // drive off
  ASSERT_TRUE(ability.exit());
  seconds(2);
  EXPECT_EQ(ability.state(), DriveAbility::State::Idle);
  EXPECT_EQ(vehicle.calls, (std::vector<std::string>{"GoingFor", "Enter", "Door", "Door", "Entered",
                                                     "Exit", "Door", "Door", "Exited"}));
  EXPECT_EQ(hero.transform().parent(), nullptr);
  // The character ends up beside the seat, 1.5 m away, and no longer follows the car because its
  // parent is gone.
  EXPECT_NEAR(distance(hero.transform().position(), vehicle.seat->position()), 1.5, 0.1);
  EXPECT_FALSE(hero.getComponent<Locomotion>()->controlled());
  // Door events after the exit reach the vehicle no more.
  hero.getComponent<CharacterEvents>()->OnAnimatorOpenCloseDoor.raise();
  EXPECT_EQ(vehicle.calls.back(), "Exited");
}

TEST_F(CharacterTest, RespawnerRestoresHealthAndPlace) {
  ground();
  GameObject& point = make("RespawnPoint");
  point.transform().setPosition({5, 0, 5});
  GameObject& hero = character({1, 0, 1});
  auto& respawner = hero.addComponent<Respawner>();
  respawner.respawnPoint = &point.transform();
  hero.getComponent<Health>()->instantKill();
  // Moved away after death, so that the final position can only come from the respawn.
  hero.transform().setPosition({30, 0, 30});
  respawner.Respawn();
  frames(2);
  EXPECT_FALSE(hero.getComponent<Health>()->isDead());
  // The tolerance of 0.2 m leaves room for a small shift when the character is set on the ground.
  EXPECT_NEAR(distance(hero.transform().position(), Vec3(5, 0, 5)), 0, 0.2);
}

}  // namespace
}  // namespace citywide::testing
