/*
 * Turns a list of spots into scene objects under one common parent, each with a box collider sized
 * for its kind and its base on the ground. Loose spots get a body and a RigidObject; the other
 * kinds get the prop tag and FallingPhysics but no body, because FallingPhysics takes a body as
 * the sign of a fall.
 */
#include "traffic/street_props_install.hpp"

#include <fmt/format.h>

#include "core/names.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/map_kind.hpp"
#include "traffic/street_props.hpp"

namespace citywide::traffic {

using namespace platform;

namespace {

// The solid shape of each kind, metres (width, height, depth); the object's origin is the
// shape's middle, so a knocked prop's body turns about its middle.
struct Shape {
  Vec3 size;
  FallingObj falls;
};
Shape shapeOf(StreetPropKind kind) {
  switch (kind) {
    case StreetPropKind::Tree:
      return {{0.6f, 6, 0.6f}, FallingObj::Tree};
    case StreetPropKind::Pole:
      return {{0.2f, 4, 0.2f}, FallingObj::poll};
    case StreetPropKind::Cone:
      return {{0.4f, 0.7f, 0.4f}, FallingObj::cone};
    case StreetPropKind::RoadBlock:
      return {{2, 1, 0.5f}, FallingObj::roadblock};
    case StreetPropKind::Other:
      return {{1, 1, 1}, FallingObj::others};
    case StreetPropKind::Loose:
      return {{0.6f, 1, 0.6f}, FallingObj::others};
  }
  // A kind outside the enumerators becomes a one-metre cube, the same as Other.
  return {{1, 1, 1}, FallingObj::others};
}

// A bin or crate: heavy enough not to fly off at a touch.
constexpr float kLooseMass = 15;

}  // namespace

const char* streetPropName(StreetPropKind kind) {
  switch (kind) {
    case StreetPropKind::Tree:
      return "Tree";
    case StreetPropKind::Pole:
      return "Pole";
    case StreetPropKind::Cone:
      return "Cone";
    case StreetPropKind::RoadBlock:
      return "RoadBlock";
    case StreetPropKind::Other:
      return "Bench";
    case StreetPropKind::Loose:
      return "Bin";
  }
  return "Prop";
}

void installStreetProps(core::GameplayBuild& b, const std::vector<StreetPropSpot>& spots) {
  // Without spots not even the parent object is created.
  if (spots.empty()) return;
  GameObject& parent = b.scene.createObject("StreetProps");
  for (size_t i = 0; i < spots.size(); ++i) {
    const StreetPropSpot& spot = spots[i];
    const Shape shape = shapeOf(spot.kind);
    // The index runs over the whole list, not per kind, which keeps the names unique: a tree
    // followed by a cone gives Tree0 and Cone1.
    GameObject& o = b.scene.createObject(fmt::format("{}{}", streetPropName(spot.kind), i),
                                         &parent.transform());
    // The origin is the middle of the box, so it is lifted by half the height: a 6 m tree on
    // ground at height 0 has its origin at 3.
    o.transform().setPositionAndRotation(spot.position + Vec3{0, shape.size.y / 2, 0},
                                         euler(0, spot.yaw, 0));
    o.addComponent<MapKind>(core::kinds::prop);
    o.addComponent<BoxCollider>().setSize(shape.size);
    if (spot.kind == StreetPropKind::Loose) {
      // Asleep until something pushes it.
      o.addComponent<Rigidbody>().setMass(kLooseMass);
      // Added after the body because RigidObject::awake looks the Rigidbody up and keeps a handle
      // to it.
      o.addComponent<RigidObject>();
    } else {
      o.setTag(core::tags::prop);
      o.addComponent<FallingPhysics>().Myphyscis = shape.falls;
    }
  }
}

}  // namespace citywide::traffic
