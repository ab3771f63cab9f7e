/*
 * Turns the state of vehicles into what the player sees: HUD texts and a nitrous bar, a mesh of
 * tyre marks, and counters of exhaust puffs and nitrous bursts. The gauges read the followed
 * vehicle each frame and keep the last one when none is found. For tyre marks, a writer on each
 * wheel passes contact points to one shared MSKSkidmarks, which stores them in a ring; its
 * lateUpdate rebuilds the mesh at most once a frame, however many wheels wrote. The ring is sized
 * in awake, and until then marks are refused. installVehicleGauges builds the marks object and,
 * where the HUD has a place for them, the gauges.
 */
#include "traffic/vehicle_gauges.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "core/build_helpers.hpp"
#include "core/gameplay_build.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/vehicles/vehicle_camera.hpp"
#include "platform/vehicles/vehicles.hpp"

namespace citywide::traffic {

using platform::Vec3;
using platform::Vec4;

int speedometerMph(float mph) {
  // nearbyint rounds in the current mode, which the game never changes from to-nearest-even.
  return static_cast<int>(std::nearbyint(mph));
}

// --- speedometer ----------------------------------------------------------------------------

void Speedometer::start() {
  if (cam) return;
  if (platform::GameObject* main = runtime().find("Main Camera"))
    cam = main->getComponent<platform::VehicleChaseCamera>();
}

void Speedometer::update() {
  // The camera's vehicle is taken whenever it changes, not only the first time: after the
  // player changes cars the readout follows the new one.
  platform::VehicleController* followed = nullptr;
  // The camera's target wins over the player's vehicle. When both are null, controller stays as it
  // was, so the readout goes on with the last vehicle for as long as its handle resolves.
  if (auto* c = cam.get()) followed = c->target.get();
  if (!followed) followed = runtime().system<platform::VehicleSystem>().playerVehicle();
  if (followed) controller = followed;
  const platform::VehicleController* v = controller.get();
  if (!v) return;
  // speed() is in km/h, so it goes through metres per second to reach mph: 100 km/h is about 27.8
  // m/s, which shows as 62 Mph.
  const float metresPerSecond = v->speed() / platform::kMetresPerSecondToKmh;
  const int speed = speedometerMph(metresPerSecond * platform::kMetresPerSecondToMph);
  // The text is formatted and set only when the shown number changes. shownMph_ moves only
  // together with a text, so a text object assigned later is still filled if the speed differs
  // from the last one written.
  if (auto* t = mph.get(); t && speed != shownMph_) {
    t->setText(fmt::format("{} Mph", speed));
    shownMph_ = speed;
  }
  // The controller counts gears from 0 and the display from 1, so gear 0 reads "Gear 1".
  const int g = v->currentGear() + 1;
  if (auto* t = gear.get(); t && g != shownGear_) {
    t->setText(fmt::format("Gear {}", g));
    shownGear_ = g;
  }
  const int r = static_cast<int>(std::lround(v->engineRpm()));
  if (auto* t = rpm.get(); t && r != shownRpm_) {
    t->setText(fmt::format("{} rpm", r));
    shownRpm_ = r;
  }
}

const platform::Fields<Speedometer>& Speedometer::fields() {
  using S = Speedometer;
  // Built on the first call and shared by every Speedometer afterwards.
  static const auto table = platform::Fields<S>()
                                .field("cam", &S::cam)
                                .field("controller", &S::controller)
                                .field("mph", &S::mph)
                                .field("gear", &S::gear)
                                .field("rpm", &S::rpm);
  return table;
}

// --- nitrous gauge --------------------------------------------------------------------------

void NitrousUI::start() {
  if (!slider) slider = gameObject().getComponentInChildren<platform::Slider>();
}

void NitrousUI::update() {
  // Following overwrites nitrousScript each frame there is a player vehicle; with none, the last
  // vehicle stays on the gauge. Without following, the assigned vehicle is kept.
  if (followPlayerVehicle)
    if (auto* v = runtime().system<platform::VehicleSystem>().playerVehicle()) nitrousScript = v;
  const platform::VehicleController* v = nitrousScript.get();
  if (!v) return;
  if (auto* s = slider.get()) {
    // The range is refreshed each frame because the vehicle, and with it the tank size, can
    // change. It goes first so that the time left is not set against the previous vehicle's range.
    s->maxValue = v->nitrousFullTankSeconds();
    s->setValue(v->nitrousTimeLeft());
  }
  if (auto* t = tankNo.get(); t && v->nitrousTanks() != shownTanks_) {
    shownTanks_ = v->nitrousTanks();
    t->setText(fmt::format("{}x", shownTanks_));
  }
}

const platform::Fields<NitrousUI>& NitrousUI::fields() {
  using N = NitrousUI;
  static const auto table = platform::Fields<N>()
                                .field("nitrousScript", &N::nitrousScript)
                                .field("slider", &N::slider)
                                .field("tankNo", &N::tankNo)
                                .field("followPlayerVehicle", &N::followPlayerVehicle);
  return table;
}

// --- skid marks -----------------------------------------------------------------------------

void MSKSkidmarks::Mesh::clear() {
  // Clearing a vector keeps its capacity, so the room reserved in awake survives every rebuild.
  vertices.clear();
  normals.clear();
  tangents.clear();
  colors.clear();
  uv.clear();
  triangles.clear();
}

void MSKSkidmarks::awake() {
  // At least one slot, because the ring's size is the divisor wherever a mark's number is turned
  // into a slot.
  maxMarks = std::max(maxMarks, 1);
  skidmarks.assign(static_cast<size_t>(maxMarks), markSection{});
  // The whole ring as quads, so that rebuilding never grows the mesh.
  const size_t quads = skidmarks.size();
  // A mark yields at most one quad of 4 vertices and 6 indices, so a ring of 100 marks needs room
  // for 400 vertices and 600 indices.
  mesh.vertices.reserve(quads * 4);
  mesh.normals.reserve(quads * 4);
  mesh.tangents.reserve(quads * 4);
  mesh.colors.reserve(quads * 4);
  mesh.uv.reserve(quads * 4);
  mesh.triangles.reserve(quads * 6);
}

void MSKSkidmarks::start() {
  // The marks are written in world coordinates.
  const Vec3 p = transform().position();
  if (glm::dot(p, p) >= 1e-10f) transform().setPosition({0, 0, 0});
}

// Stores one mark and returns its running number, not its slot; the caller hands that number back
// as lastIndex to continue the trail, or -1 to start a new one. With 4 slots, mark 5 goes to slot
// 1 and replaces mark 1. A negative intensity or an unsized ring stores nothing and returns -1,
// which also ends the caller's trail.
int MSKSkidmarks::AddSkidMark(const Vec3& pos, const Vec3& normal, float intensity, int lastIndex) {
  if (intensity > 1) intensity = 1;
  if (intensity < 0 || skidmarks.empty()) return -1;
  const int count = static_cast<int>(skidmarks.size());
  markSection& m = skidmarks[static_cast<size_t>(numMarks % count)];
  m.pos = pos + normal * groundOffset;
  m.normal = normal;
  m.intensity = intensity;
  m.lastIndex = lastIndex;
  if (lastIndex != -1) {
    markSection& last = skidmarks[static_cast<size_t>(lastIndex % count)];
    // The cross product points sideways across the trail, in the plane of the ground. Moving along
    // +z on ground whose normal is +y gives (-1, 0, 0), so with a markWidth of 0.2 posl lies 0.1
    // towards -x and posr 0.1 towards +x.
    Vec3 x = glm::cross(m.pos - last.pos, normal);
    const float length = glm::length(x);
    // Two marks at nearly the same point have no direction; a zero vector avoids dividing by zero,
    // and both edges then fall on the centre.
    x = length > 1e-5f ? x / length : Vec3{0, 0, 0};
    const Vec3 half = x * (markWidth * 0.5f);
    m.posl = m.pos + half;
    m.posr = m.pos - half;
    m.tangent = Vec4(x, 1);
    if (last.lastIndex == -1) {
      last.tangent = m.tangent;
      last.posl = m.pos + half;
      last.posr = m.pos - half;
    }
  }
  updated = true;
  return numMarks++;
}

void MSKSkidmarks::lateUpdate() {
  // Wheels made later (pools fill as the player moves, patches bring police cars) get their
  // writers too: the whole scene is looked through once, then only the wheels made since.
  const auto& vehicles = runtime().system<platform::VehicleSystem>();
  if (!skidmake) {
    addWriters();
    skidmake = true;
  } else if (vehicles.wheelJoins() != wheelsSeen_) {
    const auto& wheels = vehicles.wheels();
    // Walks back from the end to the first wheel not yet seen, which relies on wheels() being in
    // rising join order. With wheelsSeen_ at 8 and join numbers 3, 7, 9, 10, it stops at index 2
    // and the last two wheels get writers.
    size_t first = wheels.size();
    while (first > 0 && wheels[first - 1]->joinNumber() > wheelsSeen_) --first;
    for (size_t i = first; i < wheels.size(); ++i) addWriter(*wheels[i]);
  }
  wheelsSeen_ = vehicles.wheelJoins();
  if (!updated) return;
  updated = false;
  rebuild();
}

void MSKSkidmarks::addWriters() {
  for (platform::Scene* s : runtime().loadedScenes())
    for (platform::GameObject* root : s->rootObjects())
      for (platform::VehicleWheel* w : root->getComponentsInChildren<platform::VehicleWheel>(true))
        addWriter(*w);
}

void MSKSkidmarks::addWriter(platform::VehicleWheel& wheel) {
  platform::GameObject& o = wheel.gameObject();
  // A wheel that already has a writer is left untouched, so meeting it again adds no second writer
  // and keeps the marks object it was given.
  if (o.getComponent<WheelSkidmarks>()) return;
  o.addComponent<WheelSkidmarks>().skidmarks = platform::Handle<MSKSkidmarks>(this);
}

void MSKSkidmarks::rebuild() {
  mesh.clear();
  const int count = static_cast<int>(skidmarks.size());
  // Until the ring is full only the first numMarks slots hold marks. Afterwards slot order is no
  // longer age order: with 4 slots and 6 marks made, the slots hold marks 4, 5, 2, 3. Each mark
  // therefore finds its predecessor by number, not by the neighbouring slot.
  const int n = std::min(numMarks, count);
  for (int i = 0; i < n; ++i) {
    const markSection& m = skidmarks[static_cast<size_t>(i)];
    // A predecessor older than the ring holds has been overwritten.
    if (m.lastIndex == -1 || m.lastIndex <= numMarks - count) continue;
    const markSection& l = skidmarks[static_cast<size_t>(m.lastIndex % count)];
    // Must be read before the vertices are added, as the indices count from it. The older mark
    // supplies vertices 0 and 1, the newer 2 and 3; the second quad starts at 4 and gets indices
    // 4, 6, 5 and 6, 7, 5.
    const int first = static_cast<int>(mesh.vertices.size());
    mesh.vertices.insert(mesh.vertices.end(), {l.posl, l.posr, m.posl, m.posr});
    mesh.normals.insert(mesh.normals.end(), {l.normal, l.normal, m.normal, m.normal});
    mesh.tangents.insert(mesh.tangents.end(), {l.tangent, l.tangent, m.tangent, m.tangent});
    // The intensity travels in the alpha of a black vertex colour, so it can blend from one mark
    // to the next.
    mesh.colors.insert(mesh.colors.end(), {Vec4(0, 0, 0, l.intensity), Vec4(0, 0, 0, l.intensity),
                                           Vec4(0, 0, 0, m.intensity), Vec4(0, 0, 0, m.intensity)});
    mesh.uv.insert(mesh.uv.end(), {{0, 0}, {1, 0}, {0, 1}, {1, 1}});
    mesh.triangles.insert(mesh.triangles.end(),
                          {first, first + 2, first + 1, first + 2, first + 3, first + 1});
  }
}

const platform::Fields<MSKSkidmarks>& MSKSkidmarks::fields() {
  using M = MSKSkidmarks;
  static const auto table = platform::Fields<M>()
                                .field("maxMarks", &M::maxMarks, {.min = 1, .config = true})
                                .field("markWidth", &M::markWidth, {.min = 0, .config = true})
                                .field("groundOffset", &M::groundOffset, {.config = true})
                                .field("minDistance", &M::minDistance, {.min = 0, .config = true})
                                .field("numMarks", &M::numMarks)
                                .field("updated", &M::updated)
                                .field("skidmake", &M::skidmake);
  return table;
}

void WheelSkidmarks::update() {
  MSKSkidmarks* marks = skidmarks.get();
  if (!looked_) {
    wheel_ = platform::Handle<platform::VehicleWheel>(
        gameObject().getComponent<platform::VehicleWheel>());
    looked_ = true;
  }
  const platform::VehicleWheel* wheel = wheel_.get();
  if (!marks || !wheel) return;
  // Leaving the ground or gripping again breaks the trail, so the next skid is not joined to this
  // one across the gap.
  if (!wheel->isGrounded() || wheel->skid() < minSkid) {
    lastIndex = -1;
    return;
  }
  const Vec3 p = wheel->contactPoint();
  // lastPos moves only when a mark is made, so slow movement adds up over frames until minDistance
  // is reached. The first mark of a trail skips this test.
  if (lastIndex != -1 && glm::distance(p, lastPos) < marks->minDistance) return;
  lastIndex = marks->AddSkidMark(p, wheel->contactNormal(), wheel->skid(), lastIndex);
  lastPos = p;
}

const platform::Fields<WheelSkidmarks>& WheelSkidmarks::fields() {
  using W = WheelSkidmarks;
  static const auto table = platform::Fields<W>()
                                .field("minSkid", &W::minSkid, {.min = 0, .max = 1})
                                .field("lastIndex", &W::lastIndex);
  return table;
}

// --- exhaust --------------------------------------------------------------------------------

void VehicleExhaust::update() {
  const auto* v = gameObject().getComponent<platform::VehicleController>();
  if (!v || v->engineRpm() <= 0) {
    nitrousOn = false;
    return;
  }
  // Keeping top at least 1 rpm above idle prevents a division by zero in the share below.
  const float idle = v->tuning.idleRpm, top = std::max(v->tuning.maxRpm, idle + 1);
  const float share = std::clamp((v->engineRpm() - idle) / (top - idle), 0.0f, 1.0f);
  // Fractions of a puff carry over between frames. At 30 puffs per second and 0.02 s frames, due_
  // goes 0.6, then 1.2, which releases one puff and keeps 0.2.
  due_ += (idlePuffsPerSecond + (maxPuffsPerSecond - idlePuffsPerSecond) * share) *
          static_cast<float>(runtime().deltaTime());
  const int whole = static_cast<int>(due_);
  puffs += whole;
  due_ -= static_cast<float>(whole);
  // The tank burns while its seconds fall (or a new tank is broached).
  const float left = v->nitrousTimeLeft();
  // The tank count covers the frame where a fresh tank refills the time: going from 0.1 s with 3
  // tanks to 5 s with 2 still counts as burning, so one long burn is not counted as two bursts. A
  // negative lastTank_ means there is no earlier reading to compare with.
  const bool burning = lastTank_ >= 0 && (left < lastTank_ || v->nitrousTanks() < lastTanks_);
  if (burning && !nitrousOn) ++nitrousBursts;
  nitrousOn = burning;
  lastTank_ = left;
  lastTanks_ = v->nitrousTanks();
}

const platform::Fields<VehicleExhaust>& VehicleExhaust::fields() {
  using E = VehicleExhaust;
  static const auto table =
      platform::Fields<E>()
          .field("idlePuffsPerSecond", &E::idlePuffsPerSecond, {.min = 0, .config = true})
          .field("maxPuffsPerSecond", &E::maxPuffsPerSecond, {.min = 0, .config = true})
          .field("puffs", &E::puffs)
          .field("nitrousBursts", &E::nitrousBursts)
          .field("nitrousOn", &E::nitrousOn);
  return table;
}

// --- install --------------------------------------------------------------------------------

void installVehicleGauges(core::GameplayBuild& b) {
  // Created before the HUD is looked at, so tyre marks work even when there is no HUD or no
  // "CarController" in it.
  b.scene.createObject("Skidmarks").addComponent<MSKSkidmarks>();
  platform::Transform* at = b.hud ? b.hud->transform().find("CarController") : nullptr;
  if (!at) return;
  platform::GameObject* panel = &at->gameObject();
  platform::GameObject& gauges = core::child(*panel, "Speedometer");
  gauges.addComponent<platform::RectTransform>();
  auto& speedometer = gauges.addComponent<Speedometer>();
  speedometer.mph = &core::textObject(gauges, "Mph", "0 Mph");
  speedometer.gear = &core::textObject(gauges, "Gear", "Gear 1");
  speedometer.rpm = &core::textObject(gauges, "Rpm", "0 rpm");
  platform::GameObject& nitrous = core::child(*panel, "Nitrous");
  nitrous.addComponent<platform::RectTransform>();
  platform::GameObject& bar = core::child(nitrous, "Bar");
  bar.addComponent<platform::RectTransform>();
  auto& gauge = nitrous.addComponent<NitrousUI>();
  gauge.slider = &bar.addComponent<platform::Slider>();
  gauge.tankNo = &core::textObject(nitrous, "Tanks", "0x");
  // No vehicle is assigned here; this flag makes the gauge pick up the player's vehicle in its own
  // update.
  gauge.followPlayerVehicle = true;
}

}  // namespace citywide::traffic
