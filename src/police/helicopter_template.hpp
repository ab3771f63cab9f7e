#pragma once
// The police helicopter the wanted level sends, its missile and their explosion, tuned from the
// "helicopter" section of the open world's configuration:
//
//   "helicopter": { "motor": { HeliAIMotor keys }, "gun": { HeliShootController keys },
//                   "missile": { particleHoming keys }, "health": 100 }
//
// The helicopter's hierarchy: the root is the ground agent (navigation agent, flight AI,
// health, kill notifier); "Body" is the body root at the flying height with the solid box;
// under it "LookPivot" (the line of sight's origin) and "Sway" (banks), which holds
// "ExplosionPoint", the gun on a mount that faces the player ("GunMount/Gun", with its tracer
// and muzzle flash), and the two missile launch points "LaunchLeft" and "LaunchRight".
#include <memory>
#include <string>

#include "platform/runtime/config_file.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::police {

class HeliAIMotor;

inline constexpr const char* kHeliMissileTemplate = "HeliMissile";
inline constexpr const char* kHeliExplosionTemplate = "HeliExplosion";
inline constexpr const char* kHelicopterSection = "helicopter";

// Turns the gun's mount towards where the flight AI last saw the player's chest, every frame, so
// that the gun's own aim (and its spread) points at him.
class HeliGunMount final : public platform::Component {
 public:
  CITYWIDE_FIELDS(HeliGunMount);

 protected:
  void start() override;
  void update() override;

 private:
  platform::Handle<HeliAIMotor> motor_;
};

// Builds a police helicopter on `root` with the template's tuning (no configuration file).
void buildPoliceHelicopter(platform::GameObject& root);
// The missile and explosion templates, untuned.
void buildHeliMissile(platform::GameObject& root);
void buildHeliExplosion(platform::GameObject& root);

// Checks the "helicopter" section before anything is built.
bool checkHelicopterConfig(const platform::ConfigSection& top, std::string& error);
// Registers the helicopter, missile and explosion templates, tuned from `file`'s "helicopter"
// section (already checked; a fault found now is logged and the template's tuning kept).
void registerHelicopterTemplates(platform::Runtime& rt,
                                 std::shared_ptr<const platform::ConfigFile> file);

}  // namespace citywide::police
