#pragma once
// The laser power: the button that fires it while held (LaserHandler), the player's record of
// its beam object (Laser) and the beam itself (MagicBeamScript), which draws a line from the
// player's hand to what the crosshair points at, kills what it hits on its layers, and
// overloads after 4 s of firing until the laser is recharged.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "platform/media/line.hpp"
#include "platform/media/ui.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/math.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::powers {

class MagicBeamScript;

class LaserHandler : public platform::Component {
 public:
  CITYWIDE_FIELDS(LaserHandler);
  // The scene's laser button: the last one created; null when the scene has none.
  static LaserHandler* instance(platform::Runtime& rt) { return rt.instance<LaserHandler>(); }

  platform::Handle<platform::Button> LaserButton;
  // Fill 0..1 shows the overload (1 = overloaded); its parent object is the overload bar.
  platform::Handle<platform::Image> LaserOverloading;

  // Raised after a recharge has reset the stored flag, the button and the bar. The beam
  // listens here to drop its own overload latch, so that a recharged laser fires again.
  platform::Event<> onRecharged;

  // Starts (true) or stops firing the player's beam.
  void Shooting(bool b);

  // Adds the bar's fill, which the dump shows only while there is a bar.

 protected:
  void awake() override;
  void start() override;
  void onDestroy() override;

 private:
  // The beam of the current player's Laser; a missing link is reported once.
  MagicBeamScript* playerBeam();

  platform::Handle<platform::Button> subscribedButton_;
  platform::Subscription downSubscription_ = 0, upSubscription_ = 0;
};

// On the player character.
class Laser : public platform::Component {
 public:
  CITYWIDE_FIELDS(Laser);
  platform::Handle<platform::GameObject> Laserr;  // carries the beam component
  // Opens the game controller's death dialog.
  void showDied();
};

class MagicBeamScript : public platform::Component {
 public:
  CITYWIDE_FIELDS(MagicBeamScript);
  // One template name per beam style, indexed by currentBeam.
  std::vector<std::string> beamLineTemplates, beamStartTemplates, beamEndTemplates;
  float beamEndOffset = 1;       // metres short of what the beam hits
  float textureScrollSpeed = 8;  // texture offset per second
  float textureLengthScale = 3;  // metres of beam per texture repeat
  bool flag = false;             // firing
  bool prefchk = false;          // set with the overload latch
  uint32_t Explodelayer = 0;     // layers the beam kills

  // Pointer down: the flares and the line appear. Pointer up: they go.
  void CallOnce();
  void CallAfter();

  bool overloaded() const { return Laserchk; }
  int currentBeamStyle() const { return currentBeam; }
  platform::GameObject* beamStartObject() const { return beamStart.get(); }
  platform::GameObject* beamEndObject() const { return beamEnd.get(); }
  platform::GameObject* beamObject() const { return beam.get(); }
  // The line's texture as it scrolls: repeats along the beam and offset.
  platform::Vec2 textureScale() const { return textureScale_; }
  float textureOffset() const { return textureOffset_; }

  // Adds the line's two ends, which the dump shows only while the line is drawn.

 protected:
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  void ShootBeamInDir(const platform::Vec3& start, const platform::Vec3& direction);
  void destroyBeamObjects();

  int currentBeam = 0;
  bool Laserchk = false;  // overloaded
  platform::Handle<platform::GameObject> beamStart, beamEnd, beam;
  platform::Handle<platform::LineRenderer> line;
  platform::Vec2 textureScale_{1, 1};
  float textureOffset_ = 0;
  platform::Handle<LaserHandler> rechargeSource_;
  platform::Subscription rechargeSubscription_ = 0;
};

}  // namespace citywide::powers
