/*
 * Checks the police configuration and puts the police objects into a gameplay scene. The check
 * reads the sections into scratch objects, so nothing is created by it. Installing builds the
 * wanted level for the open world only, then the dispatch, and hands the resulting objects to the
 * game controller. The HUD, the controller and its busted panel must exist by then, as they are
 * dereferenced without a test.
 */
#include "police/install.hpp"

#include <nlohmann/json.hpp>

#include "core/build_helpers.hpp"
#include "core/game_controller.hpp"
#include "platform/media/ui.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/log.hpp"
#include "police/helicopter_template.hpp"
#include "police/police_controller.hpp"
#include "police/police_units.hpp"
#include "police/wanted_level.hpp"

namespace citywide::police {

using namespace platform;
using core::child;

namespace {

constexpr const char* kWantedSection = "wanted";
// The police spawn points' layer, as the open world's city places them.
constexpr int kPoliceSpawnPointLayer = 20;

// The wanted level: its controller configured from the "wanted" section, its bar and alert on
// the HUD.
void buildWantedLevel(core::GameplayBuild& b) {
  GameObject& hud = *b.hud;
  GameObject& bar = child(hud, "WantedBar");
  bar.addComponent<RectTransform>();
  Image& fill = bar.addComponent<Image>();
  fill.type = Image::Type::Filled;
  fill.setFillAmount(0);
  GameObject& alert = child(hud, "WantedAlert", false);
  alert.addComponent<RectTransform>();

  GameObject& o = b.scene.createObject("WantedLevel");
  auto& c = o.addComponent<PoliceWantedLevelController>();
  c.progressBarFill = &fill;
  c.alertAnimation = &alert;
  std::string error;
  const nlohmann::json* wanted = nullptr;
  // A missing section is no error: the controller then keeps its own defaults.
  if (b.config.object(kWantedSection, wanted, error) && wanted &&
      !PoliceWantedLevelController::fields().read(c, b.config.child(kWantedSection, *wanted),
                                                  error))
    log::error("{}", error);
}

}  // namespace

// Stops at the first section that fails, so the error text describes that one only.
bool checkConfig(const ConfigSection& top, std::string& error) {
  if (!checkHelicopterConfig(top, error)) return false;
  PoliceUnitSettings units;
  if (!readPoliceUnits(top, units, error)) return false;
  const nlohmann::json* wanted = nullptr;
  if (!top.object(kWantedSection, wanted, error)) return false;
  if (!wanted) return true;
  PoliceWantedLevelController scratch;
  return PoliceWantedLevelController::fields().read(scratch, top.child(kWantedSection, *wanted),
                                                    error);
}

void install(core::GameplayBuild& b) {
  core::MGameController& gc = *b.controller;
  if (b.openWorld) buildWantedLevel(b);
  GameObject& police = b.scene.createObject("PoliceController");
  // Must come before buildPoliceDispatch adds the dispatch component: its onEnable starts the
  // chase, which should wait until the object is switched on.
  police.setActive(false);
  PoliceDispatchSetup dispatch;
  dispatch.policeCar = kPoliceCarTemplate;
  // Turns the layer number into a mask with only bit 20 set.
  dispatch.spawnPointLayers = 1u << kPoliceSpawnPointLayer;
  // Together with the sender's minimum of 50 m, this leaves spawn points from about 50 to 100 m
  // around the player.
  dispatch.spawnRadius = 100;
  buildPoliceDispatch(b.scene, *b.hud, police, *gc.bustedObj, dispatch);
  gc.policeController = &police;
  GameObject& policeSpawn = b.scene.createObject("PoliceSpawnPoint");
  policeSpawn.setActive(false);
  gc.policeSpawnPoint = &policeSpawn;
}

}  // namespace citywide::police
