#pragma once
// What makes a vehicle read and look right: the speed and gear readout, the nitrous gauge, the
// skid marks and the exhaust. They read the vehicle controllers and never change how a vehicle
// drives. Nothing is drawn headless: the skid marks keep the mesh they would draw (vertices,
// colours, triangles) and the exhaust counts its puffs and nitrous bursts.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {
class Slider;
class Text;
class VehicleChaseCamera;
class VehicleController;
class VehicleWheel;
}  // namespace citywide::platform

namespace citywide::core {
struct GameplayBuild;
}  // namespace citywide::core

namespace citywide::traffic {

// Whole miles per hour as the speedometer shows them: halves go to the even number.
int speedometerMph(float mph);

class Speedometer : public platform::Component {
 public:
  CITYWIDE_FIELDS(Speedometer);
  // The chase camera whose target is read; found on "Main Camera" at start when not set.
  // Without a camera that follows a vehicle, the vehicle the player drives is read.
  platform::Handle<platform::VehicleChaseCamera> cam;
  platform::Handle<platform::VehicleController> controller;
  platform::Handle<platform::Text> mph;   // "<speed> Mph"
  platform::Handle<platform::Text> gear;  // "Gear <gear + 1>"
  platform::Handle<platform::Text> rpm;   // "<engine rpm> rpm", optional

  void start() override;
  void update() override;

 private:
  // What the texts show now, so that they are written only when it changes.
  int shownMph_ = INT32_MIN, shownGear_ = INT32_MIN, shownRpm_ = INT32_MIN;
};

class NitrousUI : public platform::Component {
 public:
  CITYWIDE_FIELDS(NitrousUI);
  platform::Handle<platform::VehicleController> nitrousScript;  // the vehicle whose tanks show
  platform::Handle<platform::Slider> slider;                    // seconds left in this tank
  platform::Handle<platform::Text> tankNo;                      // "<tanks>x"
  // The HUD's gauge: nitrousScript follows the vehicle the player drives.
  bool followPlayerVehicle = false;

  void start() override;
  void update() override;

 private:
  int shownTanks_ = INT32_MIN;
};

// One scene's skid marks: a ring of maxMarks sections, each joined to the previous one of its
// track by a quad of the mesh. Per-wheel writers (WheelSkidmarks) are added to every vehicle
// wheel of the scene.
class MSKSkidmarks : public platform::Component {
 public:
  CITYWIDE_FIELDS(MSKSkidmarks);
  struct markSection {
    platform::Vec3 pos{0, 0, 0};
    platform::Vec3 normal{0, 0, 0};
    platform::Vec4 tangent{0, 0, 0, 0};
    platform::Vec3 posl{0, 0, 0};
    platform::Vec3 posr{0, 0, 0};
    float intensity = 0;  // 0..1
    int lastIndex = -1;   // mark number of the previous section of the track; -1 starts one
  };
  // The mesh the marks would draw: four vertices and two triangles per quad.
  struct Mesh {
    std::vector<platform::Vec3> vertices, normals;
    std::vector<platform::Vec4> tangents, colors;
    std::vector<platform::Vec2> uv;
    std::vector<int> triangles;
    void clear();
  };

  int maxMarks = 1024;
  float markWidth = 0.275f;    // metres
  float groundOffset = 0.02f;  // metres above the ground
  float minDistance = 0.1f;    // metres between a writer's marks
  int numMarks = 0;            // marks written so far
  std::vector<markSection> skidmarks;
  bool updated = false;   // the mesh must be rebuilt
  bool skidmake = false;  // wheel writers added
  Mesh mesh;

  // Adds a mark and returns its number, or -1 (nothing written) for a negative intensity.
  // Intensity is clipped to 1. lastIndex is the number of the track's previous mark, or -1.
  int AddSkidMark(const platform::Vec3& pos, const platform::Vec3& normal, float intensity,
                  int lastIndex);
  // Quads in the mesh now.
  int quadCount() const { return static_cast<int>(mesh.triangles.size() / 6); }

  void awake() override;
  void start() override;
  void lateUpdate() override;

 private:
  void addWriters();
  void addWriter(platform::VehicleWheel& wheel);
  void rebuild();
  uint64_t wheelsSeen_ = 0;  // VehicleSystem::wheelJoins() when wheels were last looked for
};

// A wheel's skid-mark writer: while its tyre slides on the ground it lays a track of marks at
// least minDistance apart; lifting or gripping ends the track.
class WheelSkidmarks final : public platform::Component {
 public:
  CITYWIDE_FIELDS(WheelSkidmarks);
  float minSkid = 0.25f;  // slide (0..1) from which the tyre marks the road
  platform::Handle<MSKSkidmarks> skidmarks;
  int lastIndex = -1;
  platform::Vec3 lastPos{0, 0, 0};

  void update() override;

 private:
  // Found once: every wheel of every traffic vehicle carries a writer, so the per-frame look
  // for the wheel beside it was a fifth of a crowded frame.
  platform::Handle<platform::VehicleWheel> wheel_;
  bool looked_ = false;
};

// The exhaust of a vehicle, counted: puffs at a rate that rises with the engine's rpm, and a
// burst each time the nitrous starts to burn, with the burning frames counted.
class VehicleExhaust : public platform::Component {
 public:
  CITYWIDE_FIELDS(VehicleExhaust);
  float idlePuffsPerSecond = 2;  // at idle rpm
  float maxPuffsPerSecond = 12;  // at the engine's maximum rpm
  int puffs = 0;
  int nitrousBursts = 0;
  bool nitrousOn = false;

  void update() override;

 private:
  float due_ = 0;        // puffs owed but not yet let out
  float lastTank_ = -1;  // nitrous seconds left last frame
  int lastTanks_ = -1;
};

// Adds the scene's skid marks (one object, "Skidmarks") and, under the HUD's car controls
// ("HUD/CarController", shown while driving), the speedometer ("Speedometer": "Mph", "Gear",
// "Rpm") and the nitrous gauge ("Nitrous": a slider and "Tanks"), reading the player's vehicle.
void installVehicleGauges(core::GameplayBuild& b);

}  // namespace citywide::traffic
