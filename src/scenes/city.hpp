#pragma once
// The open-world city, generated from its configuration and a seed: a grid of two-way streets
// (every few an avenue with two lanes each way) with sidewalks and crossings, building blocks,
// plazas, the road network of lanes, the walkable ground with its navigation mesh, and the
// spawn points.
// The same configuration and seed always give the same city.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/traffic/traffic_network.hpp"
#include "traffic/street_props_install.hpp"

namespace citywide::scenes {

// The largest city side, metres. The navigation mesh covers at most 128 x 128 of its tiles
// (64 cells of 0.3 m: 19.2 m), 2457.6 m a side; a larger city would have streets no one can
// walk. Within this and the other keys' ranges a city builds in a few seconds and a few
// hundred MB at most (the smallest blocks at the finest lane points).
inline constexpr float kMaxCitySize = 2400;

// The "city" object of openworld.json; every size in metres.
struct CityConfig {
  CITYWIDE_STRUCT_FIELDS(CityConfig);
  float citySize = 1000;       // side of the square the city fits in, about the origin
  float blockSize = 64;        // side of a building block between streets
  float laneWidth = 3.5f;      // one traffic lane
  float sidewalkWidth = 3;     // each side of every street
  int avenueEvery = 3;         // every Nth street (from the first) is an avenue; 0 = none
  float lanePointSpacing = 5;  // between consecutive points of a lane, at most
  float buildingMinHeight = 12, buildingMaxHeight = 80;
  int plazaCount = 4;  // blocks left open; the one nearest the centre holds the player spawn
  int policeSpawnPoints = 160, playerVehicleSpawnPoints = 12, jetPackSpawnPoints = 6,
      heliSpawnPoints = 6;
  float streetSpeedLimit = 13.9f, avenueSpeedLimit = 16.7f;  // metres per second
  // Street props along the sidewalks, by kind ("props" in the file).
  int treeProps = 24, poleProps = 24, coneProps = 10, roadBlockProps = 6, otherProps = 6,
      looseProps = 10;
  uint64_t seed = 1;  // building heights, plazas, spawn points and street props
};

// The layers of the spawn points (the vehicle layers 10, 11 and 16 are set by game code).
namespace layers {
inline constexpr int PoliceSpawnPoint = 20;
inline constexpr int PlayerVehicleSpawnPoint = 21;
inline constexpr int JetPackSpawnPoint = 22;
inline constexpr int HeliSpawnPoint = 23;
struct NamedLayer {
  int layer;
  const char* name;
};
inline constexpr NamedLayer kNamed[] = {{10, "ParkedVehicle"},
                                        {11, "PlayerVehicle"},
                                        {16, "PursuingPolice"},
                                        {PoliceSpawnPoint, "PoliceSpawnPoint"},
                                        {PlayerVehicleSpawnPoint, "PlayerVehicleSpawnPoint"},
                                        {JetPackSpawnPoint, "JetPackSpawnPoint"},
                                        {HeliSpawnPoint, "HeliSpawnPoint"}};
}  // namespace layers

// Parents of the spawn points; each child is "<parent without the s>" followed by its index.
inline constexpr const char* kPoliceSpawnPoints = "PoliceSpawnPoints";
inline constexpr const char* kPlayerVehicleSpawnPoints = "PlayerVehicleSpawnPoints";
inline constexpr const char* kJetPackSpawnPoints = "JetPackSpawnPoints";
inline constexpr const char* kHeliSpawnPoints = "HeliSpawnPoints";
// Radius of a spawn point's trigger sphere, metres.
inline constexpr float kSpawnPointRadius = 1.0f;
// Spawn points on one lane are at least this far apart, metres.
inline constexpr float kSpawnPointSpacing = 10.0f;
// Street props stand on the kerb side of the sidewalks, kPropKerbInset in from the carriageway
// (a quarter of the sidewalk on sidewalks narrower than 2 m), at places kPropSpacing apart
// along each side of a block and none within kPropCornerClearance of a corner, where the
// crossings start. Metres.
inline constexpr float kPropKerbInset = 0.5f;
inline constexpr float kPropSpacing = 8.0f;
inline constexpr float kPropCornerClearance = 6.0f;
// Helicopter points stand on pads in a grid on the plazas, where a rotor has open ground: pads
// at least kHeliPadSpacing apart and kHeliPadMargin in from a plaza's edge; none within
// kHeliPadClearance of the player's spawn point. Metres.
inline constexpr float kHeliPadSpacing = 20.0f;
inline constexpr float kHeliPadMargin = 8.0f;
inline constexpr float kHeliPadClearance = 10.0f;

struct CityBlock {
  platform::Vec2 min{0, 0}, max{0, 0};  // x, z
  bool plaza = false;
  float height = 0;  // of its building; 0 for a plaza
};

struct CityStreet {
  bool alongX = true;       // runs along x (at a fixed z) or along z (at a fixed x)
  float at = 0;             // the fixed coordinate of its centre line
  float roadWidth = 0;      // carriageway, all lanes
  float corridorWidth = 0;  // carriageway and both sidewalks
  int lanesEachWay = 1;
  bool avenue = false;
};

struct SpawnSlot {
  platform::Vec3 position{0, 0, 0};
  float yaw = 0;  // degrees, along the lane
};

// Everything the city is made of, as plain data.
struct CityPlan {
  platform::Vec2 min{0, 0}, max{0, 0};  // the built area, x and z
  std::vector<CityStreet> streets;
  std::vector<CityBlock> blocks;
  std::vector<platform::Lane> lanes;
  int playerPlaza = -1;  // index in blocks
  platform::Vec3 playerSpawn{0, 0, 0};
  // police, playerVehicle and jetPack on the streets' kerbside lanes; heli on plaza pads.
  std::vector<SpawnSlot> police, playerVehicle, jetPack, heli;
  size_t spawnSlots = 0;  // places on the streets a street spawn point could take
  size_t heliPads = 0;    // pads on the plazas a helicopter point could take
  // Street props on the sidewalks, in the order of the file's kinds (trees first).
  std::vector<traffic::StreetPropSpot> props;
  size_t propPlaces = 0;  // places on the sidewalks a prop could take
};

// Lays the city out; cheap (no scene). Call checkCityConfig first.
CityPlan planCity(const CityConfig& config, uint64_t seed);

// A configuration whose values cannot make a city: the key at fault and why.
// A fault names its key inside the "city" object ("plazaCount", "spawnPoints.heli").
std::optional<platform::FieldFault> checkCityConfig(const CityConfig& config);

// The city's layout as plain data, on the "City" object, for tools that draw it (the replay's
// map). The lanes are on the same object's RoadNetwork.
class CityMap : public platform::Component {
 public:
  CITYWIDE_FIELDS(CityMap);
  platform::Vec2 min{0, 0}, max{0, 0};  // the built area, x and z
  std::vector<CityStreet> streets;
  std::vector<CityBlock> blocks;
};

struct BuiltCity {
  // The middle of the plaza nearest the city's centre, on the ground; the city is laid out so
  // that this is the origin.
  platform::Vec3 playerSpawn{0, 0, 0};
  platform::RoadNetwork* roads = nullptr;
  // Where the street props stand; the scene's builder puts them there.
  std::vector<traffic::StreetPropSpot> props;
};

// Creates the city's objects in `scene`: "City" (ground, street and plaza surfaces, buildings,
// the road network) and the four spawn point parents.
BuiltCity buildCity(platform::Scene& scene, const CityConfig& config, uint64_t seed);

}  // namespace citywide::scenes
