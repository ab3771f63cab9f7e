#include "traffic/car_entry.hpp"

#include "core/build_helpers.hpp"
#include "core/names.hpp"
#include "platform/media/animator.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/vehicles/vehicle_camera.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "traffic/drive_sources.hpp"

namespace citywide::traffic {

using namespace platform;

namespace {

GameObject& place(GameObject& root, const char* name, const Vec3& at) {
  GameObject& o = core::child(root, name);
  o.transform().setLocalPosition(at);
  return o;
}

// What cars and bikes share: the seat (the player's, the traffic driver's and the in-car
// double's are one place on these vehicles), the animator (doors) and the navigation obstacle
// (off until the player walks up), wired into the drive source. No traffic-only child: these
// vehicles show nothing in traffic form that the player form hides. Every child costs each
// pose write of the car (300 of them move every frame), so there are no more than needed.
void wire(GameObject& root, VehicleDriveSource& source, const Vec3& seat) {
  Transform& at = place(root, "Seat", seat).transform();
  source.m_DriverLocation = &at;
  source.trafficDriverLocation = &at;
  source.enterLocation = &at;
  source.m_SensorBoxCollider = root.getComponent<BoxCollider>();
  // The chassis box the vehicle builder put on "Body" is the player-form body collider.
  if (Transform* body = root.transform().find("Body"))
    source.m_MeshCollider = body->gameObject().getComponent<BoxCollider>();
}

}  // namespace

void addCarPlayerForm(GameObject& root, const VehicleTuning& tuning, float height) {
  root.addComponent<Animator>().setEnabled(false);
  auto& obstacle = root.addComponent<NavMeshObstacle>();
  obstacle.setEnabled(false);
  obstacle.size = {tuning.bodySize.x, height, tuning.bodySize.z};
  makeCar(root, tuning);
  root.addComponent<VehicleCameraConfig>();
  auto& source = root.addComponent<CarDriveSource>();
  wire(root, source, {-0.4f, height / 3, 0.2f});
}

void addBikePlayerForm(GameObject& root, const VehicleTuning& tuning, float height) {
  root.addComponent<Animator>().setEnabled(false);
  auto& obstacle = root.addComponent<NavMeshObstacle>();
  obstacle.setEnabled(false);
  obstacle.size = {tuning.bodySize.x, height, tuning.bodySize.z};
  MotorcycleController& bike = makeMotorcycle(root, tuning);
  bike.rider = &core::child(root, "Rider", false);
  auto& source = root.addComponent<BikeDriveSource>();
  wire(root, source, {0, height / 2, 0});
}

namespace {
// A driver figure: what rides in the seat costs nothing while seated (no child, everything of
// its run-off off), since every traffic vehicle carries one.
template <class Figure>
void buildDriver(GameObject& root) {
  root.addComponent<MapKind>(core::kinds::pedestrian).setEnabled(false);
  root.addComponent<Animator>();
  auto& capsule = root.addComponent<CapsuleCollider>();
  capsule.setRadius(0.3f);
  capsule.setHeight(1.8f);
  capsule.setCenter({0, 0.9f, 0});
  capsule.setEnabled(false);
  auto& agent = root.addComponent<NavMeshAgent>();
  agent.radius = 0.3f;
  agent.setEnabled(false);
  root.addComponent<Figure>().setEnabled(false);
}
}  // namespace

void registerDriverTemplates(Runtime& rt) {
  rt.registerTemplate(kDriverTemplate, buildDriver<MTrafficDriver>);
  rt.registerTemplate(kBikeDriverTemplate, buildDriver<MBikeTrafficDriver>);
}

}  // namespace citywide::traffic
