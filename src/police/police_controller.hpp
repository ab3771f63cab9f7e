#pragma once
// The star-and-escape-area police of the open world. The game controller's kill timer sets a
// star count and switches the dispatch's object on: the HUD lights that many stars, an escape
// area is drawn around where the chase began, a police car arrives every 5 s up to one per
// star, and the chase ends when the player is found outside the escape area. Two HUD pieces
// go with it: the escape area's colour pulse and the busted bar. Independent of the wanted
// level (wanted_level.hpp).
#include <cstdint>
#include <string>
#include <vector>

#include "core/links.hpp"
#include "platform/media/ui.hpp"
#include "platform/physics/physics.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/routine.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::platform {
class Scene;
}

namespace citywide::police {

// On the police controller object the game controller holds as `policeController`. Switching
// that object on starts a chase; switching it off (the dispatch does so itself on an escape)
// ends it.
class MPoliceController : public platform::Component, public core::PoliceStarsReceiver {
 public:
  CITYWIDE_FIELDS(MPoliceController);
  using ObjectRef = platform::Handle<platform::GameObject>;

  // --- configured ---
  std::vector<std::string> policeCars;  // car template names; only the first is sent
  std::vector<platform::Handle<platform::Image>> stars;  // HUD star icons, lowest first (5)
  // Metres: the escape radius for s stars is entry s - 1 (5 entries). Read at every check.
  std::vector<float> escapeDistance;
  float escapeTime = 60;    // seconds of chase after which the escape area re-centres
  float spawnRadius = 200;  // metres around the player searched for spawn points
  uint32_t ignoreMask = 0;  // layers of the spawn-point colliders
  // The escape-area marker: 1 m across at scale 1, scaled to the escape diameter.
  ObjectRef policeEscapeArea;

  // --- run time ---
  int activeStar = 1;
  std::vector<ObjectRef> activePoliceCars;  // cars this dispatch sent; gone ones read as null
  ObjectRef activePoint;  // centre of the escape area, made on the first chase and kept
  // Seconds counted by the escape check since the area last re-centred. Carried over from one
  // chase to the next: a chase that follows an escape re-centres that much sooner.
  int tTime = 0;

  // Sets the star count (1..5) and shows the escape area for it.
  void UpdateStars(int str) override;
  void RemoveFromList(platform::GameObject* obj);

  // Stars lit on the HUD right now: the chase's count once set, 0 after a chase has ended.
  int shownStars() const { return shownStars_; }

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Routine carDispatch();
  platform::Routine escapeCheck();
  void sendCar();
  // The escape radius for the current star count; null (reported once) without an entry.
  const float* escapeRadius();
  platform::Transform* playerTransform();
  void centreOn(const platform::Vec3& at);

  int shownStars_ = 0;
  std::vector<platform::Collider*> hits_;  // spawn-point query, kept to reuse its storage
};

// On the escape-area marker: while the marker is shown its colour swings between blue and
// `secondColor`, 0.2 s each way.
class PoliceEsacpeAreaAnimation : public platform::Component {
 public:
  CITYWIDE_FIELDS(PoliceEsacpeAreaAnimation);
  platform::Color secondColor{1, 0, 0, 1};

 protected:
  void onEnable() override;
  void onDisable() override;
};

// On the busted bar panel: while the panel is shown the bar fills as long as the game
// controller reports the player being busted and drains otherwise; drained, the panel hides.
class Busted : public platform::Component {
 public:
  CITYWIDE_FIELDS(Busted);
  // The scene's busted bar; null when there is none.
  static Busted* Instace(platform::Runtime& rt) { return rt.instance<Busted>(); }

  float bustedSpeed = 0.5f;  // fill per second; a full bar takes 1 / bustedSpeed seconds
  platform::Handle<platform::Image> bustedBar;  // fill amount 0..1

 protected:
  void awake() override;
  void update() override;
  void onDestroy() override;

 private:
  bool missingController_ = false;
};

// What a scene sets on the dispatch it builds.
struct PoliceDispatchSetup {
  std::string policeCar = "PoliceCar";                         // template of the cars sent
  std::vector<float> escapeDistance{100, 150, 200, 250, 300};  // metres, for 1..5 stars
  float escapeTime = 60;                                       // seconds
  float spawnRadius = 200;                                     // metres
  uint32_t spawnPointLayers = 0;                               // layer mask
  platform::Color secondColor{1, 0, 0, 1};  // the escape area's pulse, away from blue
  float bustedSpeed = 0.5f;                 // busted bar fill per second
};

// Builds the dispatch into a scene: configures MPoliceController on `policeController` (adding
// it when missing; the object's active state is left alone), five star icons under `hud`
// ("PoliceStars/Star1".."Star5"), the escape-area marker ("PoliceEscapeArea", hidden) and the
// busted bar on `bustedPanel` (its Busted component and a "Bar" image).
MPoliceController& buildPoliceDispatch(platform::Scene& scene, platform::GameObject& hud,
                                       platform::GameObject& policeController,
                                       platform::GameObject& bustedPanel,
                                       const PoliceDispatchSetup& setup = {});

}  // namespace citywide::police
