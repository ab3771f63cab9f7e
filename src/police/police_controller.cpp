/*
 * Runs the police chase, from its stars to the escape. Switching the dispatch object on centres
 * the escape area on the player and starts two routines, one sending cars and one testing whether
 * he has left the area. Both read the star level, which limits the number of cars and selects the
 * escape radius. An escape switches the object off, and onDisable then clears the chase. The
 * busted bar and the area's pulse run on their own components, and a builder at the end creates
 * and connects the objects.
 */
#include "police/police_controller.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/game_controller.hpp"
#include "platform/media/tween.hpp"
#include "platform/runtime/config.hpp"
#include "platform/runtime/describe.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/log.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::police {

using namespace platform;
using core::MGameController;

namespace {
// Log lines, as the game words them.
constexpr const char* kPoliceCount = "Police Count ";
constexpr const char* kEscapedFromPolice = "Escaped From Police";
// Names of what the dispatch makes and calls.
constexpr const char* kActivePolicePoint = "Active Police Point";
constexpr const char* kCarDispatch = "CarDispatch";
constexpr const char* kEscapeCheck = "EscapeCheck";

constexpr double kDispatchPeriod = 5;    // seconds between car sends
constexpr int kCheckPeriod = 5;          // seconds between escape checks, counted in tTime
constexpr float kMinSpawnDistance = 50;  // metres; nearer spawn points would be in sight

constexpr Color kLitStar{0, 0, 1, 1};
constexpr Color kUnlitStar{1, 1, 1, 1};
constexpr Color kAreaColor{0, 0, 1, 1};
constexpr double kPulseSeconds = 0.2;  // each way
}  // namespace

// --- MPoliceController -------------------------------------------------------------------

void MPoliceController::UpdateStars(int str) {
  activeStar = str;
  shownStars_ = str;
  if (static_cast<int>(stars.size()) < activeStar) reportMissing(*this, "stars");
  // Limits the loop to the icons there are: level 3 lights indices 0 to 2, and a level above the
  // icon count lights them all.
  const int lit = std::min(activeStar, static_cast<int>(stars.size()));
  for (int i = 0; i < lit; ++i)
    if (Image* star = stars[i].get()) star->setColor(kLitStar);
  if (!require(*this, policeEscapeArea, "policeEscapeArea")) return;
  // The scale is a full width, hence twice the radius: 40 m gives 80. Without a radius for this
  // level the area keeps its old size but is still shown.
  if (const float* radius = escapeRadius())
    policeEscapeArea->transform().setLocalScale(Vec3(1, 1, 1) * (*radius * 2));
  policeEscapeArea->setActive(true);
}

// Takes the car off the list only, so onDisable will no longer destroy it. The game controller's
// policeCarCount is not changed here.
void MPoliceController::RemoveFromList(GameObject* obj) {
  if (!obj) return;
  std::erase(activePoliceCars, ObjectRef(obj));
}

// Level 1 reads entry 0. Level 0, or a level beyond the list, is reported and gives null, which
// callers must test. The pointer leads into the vector, so use it before the list changes.
const float* MPoliceController::escapeRadius() {
  const int index = activeStar - 1;
  if (index >= 0 && index < static_cast<int>(escapeDistance.size())) return &escapeDistance[index];
  reportMissing(*this, fmt::format("escapeDistance[{}]", index));
  return nullptr;
}

Transform* MPoliceController::playerTransform() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) {
    reportMissing(*this, "MGameController.Instance");
    return nullptr;
  }
  if (!require(*this, gc->player, "MGameController.Instance.player")) return nullptr;
  return gc->player.get();
}

// Moves the point that escapeCheck measures from and the visible area together, so that the player
// sees the border that counts.
void MPoliceController::centreOn(const Vec3& at) {
  if (GameObject* point = activePoint.get()) point->transform().setPosition(at);
  if (require(*this, policeEscapeArea, "policeEscapeArea"))
    policeEscapeArea->transform().setPosition(at);
}

void MPoliceController::onEnable() {
  // The point is made once and used again by later chases.
  if (!activePoint) activePoint = &gameObject().scene().createObject(kActivePolicePoint);
  // Centred before the routines start, so the first escape check does not measure from an earlier
  // chase's position.
  if (Transform* player = playerTransform()) centreOn(player->position());
  startRoutine(carDispatch(), kCarDispatch);
  startRoutine(escapeCheck(), kEscapeCheck);
}

void MPoliceController::onDisable() {
  // Also when only the component is switched off: the chase is over either way.
  stopAllRoutines();
  shownStars_ = 0;
  // Quiet about what is missing here: when the scene is unloaded its objects go in any order.
  if (MGameController* gc = MGameController::Instance(runtime())) gc->normalPeopleKilled = 0;
  for (const auto& ref : stars)
    if (Image* star = ref.get()) star->setColor(kUnlitStar);
  if (GameObject* area = policeEscapeArea.get()) area->setActive(false);
  Runtime& rt = runtime();
  // Cars destroyed earlier may still be listed, so each handle is tested first.
  for (const ObjectRef& ref : activePoliceCars)
    if (GameObject* car = ref.get()) rt.destroy(*car);
  activePoliceCars.clear();
}

Routine MPoliceController::carDispatch() {
  while (true) {
    // The wait comes first, so a chase begins with five seconds without a new car.
    co_await wait(kDispatchPeriod);
    sendCar();
  }
}

// Sends at most one car per call. Each obstacle, such as a full count or no suitable spawn point,
// just ends the call, and the routine tries again after its next wait.
void MPoliceController::sendCar() {
  MGameController* gc = MGameController::Instance(runtime());
  Transform* player = playerTransform();
  if (!gc || !player) return;
  Runtime& rt = runtime();
  const Vec3 from = player->position();
  // Triggers are included, so spawn points may be marked by trigger colliders. The mask names the
  // layers to search, in spite of the field's name.
  rt.system<PhysicsWorld>().overlapSphere(from, spawnRadius, hits_, ignoreMask,
                                          QueryTriggers::Collide);
  log::info("{}{}", kPoliceCount, gc->policeCarCount);
  // The star level is the limit: at level 2, with two cars counted, none is sent.
  if (gc->policeCarCount >= activeStar) return;

  const Collider* spawn = nullptr;
  // Takes the first hit that is far enough, not the nearest. With hits at 30, 72 and 55 m in that
  // order, the one at 72 m is used.
  for (const Collider* c : hits_)
    if (distance(c->transform().position(), from) > kMinSpawnDistance) {
      spawn = c;
      break;
    }
  if (!spawn) return;
  if (policeCars.empty()) {
    reportMissing(*this, "policeCars");
    return;
  }
  // Only the first entry of policeCars is used. Its name is tested first so that the report can
  // tell which template is missing.
  if (!rt.hasTemplate(policeCars[0])) {
    reportMissing(*this, fmt::format("policeCars[0] (no template \"{}\")", policeCars[0]));
    return;
  }
  const Transform& at = spawn->transform();
  // The car is listed and counted only if one was really created.
  if (GameObject* car = rt.instantiate(policeCars[0], at.position(), at.rotation())) {
    activePoliceCars.emplace_back(car);
    gc->policeCarCount += 1;
  }
}

Routine MPoliceController::escapeCheck() {
  while (true) {
    co_await wait(kCheckPeriod);
    // Counts up even in rounds that are skipped below for lack of a player or radius.
    tTime += kCheckPeriod;
    Transform* player = playerTransform();
    const float* radius = escapeRadius();
    // Without a player or a radius there is nothing to escape from; the chase goes on.
    if (!player || !radius) continue;
    const Vec3 at = player->position();
    if (!activePoint) {  // removed by something else: the chase goes on around the player
      activePoint = &gameObject().scene().createObject(kActivePolicePoint);
      centreOn(at);
    }
    // Tested before the area is moved, so a player who is outside when the time runs out escapes
    // instead of being enclosed again.
    if (distance(at, activePoint->transform().position()) > *radius) {
      log::info("{}", kEscapedFromPolice);
      // Switching the object off ends both routines and clears the chase (onDisable).
      gameObject().setActive(false);
      co_return;
    }
    // The comparison is strict and the time moves in steps of 5: with an escapeTime of 30 the area
    // follows the player at 35 s, not at 30.
    if (static_cast<float>(tTime) > escapeTime) {
      centreOn(at);
      tTime = 0;
    }
  }
}

const Fields<MPoliceController>& MPoliceController::fields() {
  using C = MPoliceController;
  static const auto table =
      Fields<C>()
          .field("policeCars", &C::policeCars)
          .field("stars", &C::stars)
          .field("escapeDistance", &C::escapeDistance, {.unit = "m", .min = 0, .max = 10000})
          .field("escapeTime", &C::escapeTime, {.unit = "s", .min = 0, .max = 3600})
          .field("spawnRadius", &C::spawnRadius, {.unit = "m", .min = 0, .max = 10000})
          .field("ignoreMask", &C::ignoreMask)
          .field("policeEscapeArea", &C::policeEscapeArea)
          .field("activeStar", &C::activeStar, {.min = 1, .max = 5})
          // The cars sent that are still there.
          .computed("activePoliceCars",
                    [](const C& c) {
                      // Cars destroyed elsewhere can stay in the list as dead handles, so its size
                      // would be too high.
                      size_t alive = 0;
                      for (const auto& car : c.activePoliceCars) alive += car ? 1 : 0;
                      return alive;
                    })
          // Where the escape area is centred; null before the first chase.
          .computed("activePoint",
                    [](const C& c) {
                      return c.activePoint ? toJson(c.activePoint->transform().position())
                                           : nlohmann::json();
                    })
          .field("tTime", &C::tTime, {.unit = "s"})
          .field("shownStars", &C::shownStars_)
          .method("RemoveFromList", &C::RemoveFromList);
  return table;
}

// --- PoliceEsacpeAreaAnimation ------------------------------------------------------------

void PoliceEsacpeAreaAnimation::onEnable() {
  // Without a graphic there is no colour to animate, so no tween is started.
  if (!gameObject().getComponent<Graphic>()) {
    reportMissing(*this, "sprite (Graphic)");
    return;
  }
  Tweens::of(runtime()).color(gameObject(), secondColor, kPulseSeconds).setLoopPingPong();
}

void PoliceEsacpeAreaAnimation::onDisable() {
  // The tween is stopped before the colour is reset; otherwise it could write over it, and the
  // next pulse would not start from the area's normal colour.
  Tweens::of(runtime()).cancel(gameObject());
  if (Graphic* sprite = gameObject().getComponent<Graphic>()) sprite->setColor(kAreaColor);
}

const Fields<PoliceEsacpeAreaAnimation>& PoliceEsacpeAreaAnimation::fields() {
  static const auto table = Fields<PoliceEsacpeAreaAnimation>().field(
      "secondColor", &PoliceEsacpeAreaAnimation::secondColor);
  return table;
}

// --- Busted -------------------------------------------------------------------------------

void Busted::awake() {
  runtime().setInstance<Busted>(*this);
}

void Busted::onDestroy() {
  runtime().clearInstance<Busted>(*this);
}

// Fills the bar while the player is being busted and drains it otherwise. A full bar has no
// consequence here.
void Busted::update() {
  MGameController* gc = MGameController::Instance(runtime());
  if (!gc) {
    // Checked each frame: reported only the first time, without building the message again.
    if (!missingController_) reportMissing(*this, "MGameController.Instance");
    missingController_ = true;
    return;
  }
  if (!require(*this, bustedBar, "bustedBar")) return;
  // Scaled by the frame time, so the pace does not depend on the frame rate: a bustedSpeed of 0.5
  // fills an empty bar in two seconds.
  const float step = bustedSpeed * static_cast<float>(runtime().deltaTime());
  if (gc->isBusting) {
    bustedBar->setFillAmount(bustedBar->fillAmount() + step);
    return;
  }
  bustedBar->setFillAmount(bustedBar->fillAmount() - step);
  // Once empty, the panel switches itself off and needs someone else to switch it on. The bar
  // starts at 0, so isBusting must already be set at the first update or the panel closes at once.
  if (bustedBar->fillAmount() <= 0) gameObject().setActive(false);
}

const Fields<Busted>& Busted::fields() {
  using C = Busted;
  static const auto table =
      Fields<C>()
          .field("bustedSpeed", &C::bustedSpeed, {.unit = "1/s", .min = 0, .max = 100})
          .field("bustedBar", &C::bustedBar)
          // The bar's fill, 0..1; null without a bar.
          .computed("fillAmount", [](const C& c) {
            return c.bustedBar ? nlohmann::json(c.bustedBar->fillAmount()) : nullptr;
          });
  return table;
}

// --- building -----------------------------------------------------------------------------

MPoliceController& buildPoliceDispatch(Scene& scene, GameObject& hud, GameObject& policeController,
                                       GameObject& bustedPanel, const PoliceDispatchSetup& setup) {
  // A component that is already there is reused, and its settings are overwritten by those of the
  // setup.
  auto* dispatch = policeController.getComponent<MPoliceController>();
  if (!dispatch) dispatch = &policeController.addComponent<MPoliceController>();
  dispatch->policeCars = {setup.policeCar};
  dispatch->escapeDistance = setup.escapeDistance;
  dispatch->escapeTime = setup.escapeTime;
  dispatch->spawnRadius = setup.spawnRadius;
  // These are the layers in which sendCar looks for spawn points.
  dispatch->ignoreMask = setup.spawnPointLayers;

  // Five icons in a row at the top right of the screen, white until a chase lights them.
  constexpr int kStarCount = 5;
  constexpr float kStarSize = 48, kStarGap = 8;
  GameObject& row = scene.createObject("PoliceStars", &hud.transform());
  row.addComponent<RectTransform>().anchoredPosition = {720, 480};
  // Drops references to icons from before, so the list matches the row built here.
  dispatch->stars.clear();
  for (int i = 0; i < kStarCount; ++i) {
    GameObject& icon = scene.createObject(fmt::format("Star{}", i + 1), &row.transform());
    auto& rect = icon.addComponent<RectTransform>();
    rect.sizeDelta = {kStarSize, kStarSize};
    // Centres the row on its parent: the step is 56, so the five icons stand at -112, -56, 0, 56
    // and 112.
    rect.anchoredPosition = {(i - (kStarCount - 1) / 2.0f) * (kStarSize + kStarGap), 0};
    Image& image = icon.addComponent<Image>();
    image.setColor(kUnlitStar);
    dispatch->stars.emplace_back(&image);
  }

  GameObject& area = scene.createObject("PoliceEscapeArea");
  // Switched off before the animation is added, so the pulse starts only when UpdateStars shows
  // the area, with its image and colours in place.
  area.setActive(false);
  area.addComponent<Image>().setColor(kAreaColor);
  area.addComponent<PoliceEsacpeAreaAnimation>().secondColor = setup.secondColor;
  dispatch->policeEscapeArea = &area;

  auto* busted = bustedPanel.getComponent<Busted>();
  if (!busted) busted = &bustedPanel.addComponent<Busted>();
  busted->bustedSpeed = setup.bustedSpeed;
  GameObject& bar = scene.createObject("Bar", &bustedPanel.transform());
  bar.addComponent<RectTransform>();
  Image& fill = bar.addComponent<Image>();
  fill.type = Image::Type::Filled;
  fill.setFillAmount(0);
  busted->bustedBar = &fill;
  return *dispatch;
}

}  // namespace citywide::police
