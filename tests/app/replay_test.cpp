// The replay's data is exactly what happened in a small scene: positions, headings, spans,
// state and HUD changes and log lines at their sample times.
#include "app/replay.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ai/ai_weapons.hpp"
#include "platform/character/character.hpp"
#include "platform/media/line.hpp"
#include "platform/media/ui.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/map_kind.hpp"
#include "police/police_controller.hpp"
#include "police/wanted_level.hpp"
#include "powers/laser.hpp"
#include "support/fixtures.hpp"

namespace citywide::testing {
namespace {

using app::ReplayRecorder;
using nlohmann::json;

// A span's values back from their differences.
std::vector<int> undelta(const json& values, bool degrees) {
  std::vector<int> out;
  int v = 0;
  for (const json& d : values) {
    v += d.get<int>();
    if (degrees) v = ((v % 360) + 360) % 360;
    out.push_back(v);
  }
  return out;
}

// The state at `sample`, from the changes up to it.
json stateAt(const json& changes, int sample) {
  json state = json::object();
  for (const json& c : changes) {
    if (c[0].get<int>() > sample) break;
    for (auto& [k, v] : c[1].items()) state[k] = v;
    if (c.size() > 2)
      for (const json& k : c[2]) state.erase(k.get<std::string>());
  }
  return state;
}

class ReplayTest : public RuntimeTest {};

TEST_F(ReplayTest, DataIsWhatHappened) {
  // A car drives east 1.2 m a frame, turning from north to west through 180 degrees (east is
  // +x, so its heading goes 0, 90, 180, 270); a pedestrian is switched off for a while; a HUD
  // text, bar and dialog change; a line is logged.
  GameObject& ground = make("Ground");
  ground.addComponent<NavMeshSurface>().size = {40, 0.2f, 40};
  GameObject& car = make("Car</script>");
  car.addComponent<MapKind>("car");
  Health& health = car.addComponent<Health>();
  GameObject& walker = make("Walker");
  walker.addComponent<MapKind>("pedestrian");
  walker.transform().setPosition({-3.04f, 0, 7.06f});
  GameObject& hud = make("HUD");
  hud.addComponent<RectTransform>();
  GameObject& timer = make("Timer", &hud.transform());
  Text& timerText = timer.addComponent<Text>();
  timerText.setText("00:10");
  GameObject& bar = make("Wanted", &hud.transform());
  Image& fill = bar.addComponent<Image>();
  fill.type = Image::Type::Filled;
  fill.setFillAmount(0.25f);
  GameObject& dialog = make("Dialog", &hud.transform());
  dialog.addComponent<CanvasGroup>();
  dialog.setActive(false);
  make("NotUi").addComponent<Text>().setText("not on the HUD");

  ReplayRecorder replay({"Test", 7, 60, 1, "s.txt"});
  const int frames = 60;
  std::vector<Vec3> truth;  // the car's position at each frame boundary
  for (int k = 0; k <= frames; ++k) {
    const double t = k / 60.0;
    replay.setTime(t);
    const Vec3 at(1.2f * k - 20.0f, 0, 0.56f);
    car.transform().setPositionAndRotation(at, euler(0, k < 30 ? 90.0f * (k / 10) : -90.0f, 0));
    truth.push_back(at);
    if (k == 12) walker.setActive(false);
    if (k == 30) walker.setActive(true);
    if (k == 18) health.damage(12.5f);
    if (k == 24) {
      timerText.setText("00:09");
      fill.setFillAmount(0.5f);
      dialog.setActive(true);
    }
    if (k == 36) dialog.setActive(false);
    if (k == 42) log::warning("the car </honks>");
    replay.sampleIfDue(*rt, t);
    if (k < frames) rt->step(1.0 / 60);
  }

  const json d = json::parse(replay.data());
  EXPECT_EQ(d["format"], "citywide-replay");
  EXPECT_EQ(d["run"]["seed"], 7);
  // Samples at every sixth frame: 0, 100, ... 1000 ms.
  ASSERT_EQ(replay.sampleCount(), 11u);
  EXPECT_EQ(undelta(d["times"], false),
            (std::vector<int>{0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}));
  ASSERT_EQ(d["objects"].size(), 2u);

  const json& carData = d["objects"][0];
  EXPECT_EQ(carData["name"], "Car</script>");
  EXPECT_EQ(carData["kind"], "car");
  ASSERT_EQ(carData["spans"].size(), 1u);
  const std::vector<int> xs = undelta(carData["spans"][0]["x"], false);
  const std::vector<int> zs = undelta(carData["spans"][0]["z"], false);
  ASSERT_EQ(xs.size(), 11u);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(xs[i], std::lround(truth[6 * i].x * 10)) << "sample " << i;
    EXPECT_EQ(zs[i], 6) << "sample " << i;  // whole decimetres
  }
  EXPECT_EQ(undelta(carData["spans"][0]["h"], true),
            (std::vector<int>{0, 0, 90, 90, 180, 270, 270, 270, 270, 270, 270}));
  // The turn from 180 to 270 and back is written the short way: never more than 180.
  for (const json& dh : carData["spans"][0]["h"]) EXPECT_LE(std::abs(dh.get<int>()), 180);

  const json before = stateAt(carData["state"], 2), after = stateAt(carData["state"], 3);
  EXPECT_EQ(before["Health.currentHealth"], 100.0);
  EXPECT_EQ(after["Health.currentHealth"], 87.5);
  EXPECT_EQ(after["name"], "Car</script>");
  EXPECT_EQ(after["MapKind.kind"], "car");
  EXPECT_FALSE(after.contains("position"));
  // Only samples where something changed are written.
  EXPECT_EQ(carData["state"].size(), 2u);

  // The pedestrian was off at samples 2..4: two spans, standing where it was put.
  const json& walkerData = d["objects"][1];
  ASSERT_EQ(walkerData["spans"].size(), 2u);
  EXPECT_EQ(walkerData["spans"][0]["from"], 0);
  EXPECT_EQ(walkerData["spans"][0]["x"].size(), 2u);
  EXPECT_EQ(walkerData["spans"][1]["from"], 5);
  EXPECT_EQ(walkerData["spans"][1]["x"].size(), 6u);
  EXPECT_EQ(undelta(walkerData["spans"][1]["x"], false)[0], -30);
  EXPECT_EQ(undelta(walkerData["spans"][1]["z"], false)[0], 71);

  const json hud0 = stateAt(d["hud"], 0), hud4 = stateAt(d["hud"], 4), hud6 = stateAt(d["hud"], 6);
  EXPECT_EQ(hud0, (json{{"text:HUD/Timer", "00:10"}, {"bar:HUD/Wanted", 0.25}}));
  EXPECT_EQ(
      hud4,
      (json{{"text:HUD/Timer", "00:09"}, {"bar:HUD/Wanted", 0.5}, {"dialog:HUD/Dialog", true}}));
  EXPECT_FALSE(hud6.contains("dialog:HUD/Dialog"));

  // The line logged at frame 42 carries that frame's time.
  bool found = false;
  for (const json& line : d["log"])
    if (line[2] == "the car </honks>") {
      found = true;
      EXPECT_EQ(line[0], 700);
      EXPECT_EQ(line[1], "warning");
    }
  EXPECT_TRUE(found);

  // The map: the ground and the outline of the mesh around it.
  EXPECT_EQ(d["map"]["ground"], (json{{-20.0, -20.0, 20.0, 20.0}}));
  EXPECT_GE(d["map"]["navmesh"].size(), 16u);
  EXPECT_EQ(d["map"]["navmesh"].size() % 4, 0u);
}

TEST_F(ReplayTest, OverlaysHoldTheChaseAreasAndBeamsWhileTheyAreThere) {
  // The dispatch: its escape area is centred on the active point, as wide as the escape
  // distance of the star count, while the chase runs.
  GameObject& dispatch = make("PoliceController");
  auto& police = dispatch.addComponent<police::MPoliceController>();
  police.escapeDistance = {100, 150, 200, 250, 300};
  police.UpdateStars(2);
  police.activePoint->transform().setPosition({10.004f, 0, -5.5f});
  // The wanted level with two tracked officers, one of them gone.
  GameObject& wanted = make("WantedLevel");
  auto& level = wanted.addComponent<police::PoliceWantedLevelController>();
  level.fleeRadius = 25;
  GameObject& officer = make("Officer");
  GameObject& goneOfficer = make("GoneOfficer");
  level.currentPoliceAgents = {&officer, &goneOfficer};
  // A character with a laser: its beam's line, once fired, runs from the hand to the hit.
  rt->registerTemplate("Line", [](GameObject& root) { root.addComponent<LineRenderer>(); });
  rt->registerTemplate("Flare", [](GameObject&) {});
  GameObject& player = make("Player");
  player.addComponent<MapKind>("player");
  GameObject& hand = make("Laser", &player.transform());
  auto& beam = hand.addComponent<powers::MagicBeamScript>();
  beam.beamLineTemplates = {"Line"};
  beam.beamStartTemplates = beam.beamEndTemplates = {"Flare"};
  player.addComponent<powers::Laser>().Laserr = &hand;
  rt->destroy(goneOfficer);

  ReplayRecorder replay({"Test", 1, 60, 1, ""});
  const size_t logged = logs.lines().size();
  replay.sample(*rt, 0);  // the areas, no beam yet
  beam.CallOnce();
  replay.sample(*rt, 0.1);  // pressed, but no line drawn yet: nothing to show
  beam.beamObject()->getComponent<LineRenderer>()->positions = {{1, 2, 3}, {11.111f, 0, 3}};
  replay.sample(*rt, 0.2);
  beam.CallAfter();
  dispatch.setActive(false);  // the chase is over
  level.currentPoliceAgents.clear();
  replay.sample(*rt, 0.3);
  // Recording reads the fields as they are: it reports nothing into the run's log.
  EXPECT_EQ(logs.lines().size(), logged);

  const json d = json::parse(replay.data());
  const json& overlays = d["overlays"];
  const json areas = {{"escape", {{"x", 10.0}, {"z", -5.5}, {"r", 150.0}, {"stars", 2}}},
                      {"flee", {{"r", 25.0}, {"units", 1}}}};
  EXPECT_EQ(stateAt(overlays, 0), areas);
  EXPECT_EQ(stateAt(overlays, 1), areas);
  json firing = areas;
  firing["line:Player/Laser"] = {1.0, 3.0, 11.11, 3.0};
  EXPECT_EQ(stateAt(overlays, 2), firing);
  EXPECT_EQ(stateAt(overlays, 3), json::object());
  EXPECT_EQ(overlays.size(), 3u);  // only samples where something changed
}

// A gun's last shot is a line from the muzzle to the hit point while the gun shows it; copies
// of one template (one path) keep lines of their own.
TEST_F(ReplayTest, OverlaysHoldEachGunsLastShotForAMoment) {
  std::vector<ai::AIFireBrain*> guns;
  for (int i = 0; i < 2; ++i) {
    GameObject& officer = make("PoliceOfficer(Clone)");
    officer.addComponent<MapKind>("officer");
    guns.push_back(&officer.addComponent<ai::AIFireBrain>());
  }
  ReplayRecorder replay({"Test", 1, 60, 1, ""});
  replay.sample(*rt, 0);  // nothing fired yet
  for (int i = 0; i < 2; ++i) {
    guns[i]->shotFrom = {0, 1.5f, static_cast<float>(i)};
    guns[i]->shotTo = {10.004f, 1, static_cast<float>(i)};
    guns[i]->shotTime = static_cast<float>(rt->time());
  }
  replay.sample(*rt, 0.1);
  seconds(ai::HitScanWeapon::kShotShownFor + 0.02);
  replay.sample(*rt, 0.2);

  const json overlays = json::parse(replay.data())["overlays"];
  EXPECT_EQ(stateAt(overlays, 0), json::object());
  const json shown = stateAt(overlays, 1);
  ASSERT_EQ(shown.size(), 2u) << shown;
  std::vector<json> lines;
  for (auto& [key, line] : shown.items()) {
    EXPECT_EQ(key.rfind("shot:PoliceOfficer(Clone)#", 0), 0u) << key;
    lines.push_back(line);
  }
  EXPECT_EQ(lines[0], json({0.0, 0.0, 10.0, 0.0}));
  EXPECT_EQ(lines[1], json({0.0, 1.0, 10.0, 1.0}));
  EXPECT_EQ(stateAt(overlays, 2), json::object());
}

// A long recording moves what it has written to its spool piece by piece: read back, the data
// is still every sample, change and line in order, also of an object destroyed on the way and
// of one switched off and on again.
TEST_F(ReplayTest, ALongRecordingReadsBackWhole) {
  GameObject& runner = make("Runner");
  runner.addComponent<MapKind>("pedestrian");
  Health& health = runner.addComponent<Health>();
  GameObject& gone = make("Gone");
  gone.addComponent<MapKind>("car");
  GameObject& blink = make("Blink");
  blink.addComponent<MapKind>("pedestrian");

  ReplayRecorder replay({"Test", 1, 60, 600, ""});
  constexpr int kSamples = 6000;
  for (int i = 0; i < kSamples; ++i) {
    replay.setTime(i / 10.0);
    runner.transform().setPosition({static_cast<float>(i % 977) * 0.7f, 0, -0.1f * i});
    if (i % 3 == 0) health.damage(0.01f);
    if (i == 100) rt->destroy(gone);
    if (i == 200) blink.setActive(false);
    if (i == 300) blink.setActive(true);
    if (i % 7 == 0) log::info("line {}", i);
    replay.sample(*rt, i / 10.0);
  }

  const json d = json::parse(replay.data());
  ASSERT_EQ(undelta(d["times"], false).size(), static_cast<size_t>(kSamples));
  ASSERT_EQ(d["objects"].size(), 3u);
  const json& r = d["objects"][0];
  ASSERT_EQ(r["spans"].size(), 1u);
  const std::vector<int> xs = undelta(r["spans"][0]["x"], false);
  const std::vector<int> zs = undelta(r["spans"][0]["z"], false);
  ASSERT_EQ(xs.size(), static_cast<size_t>(kSamples));
  for (int i = 0; i < kSamples; i += 499) {
    EXPECT_EQ(xs[i], std::lround(static_cast<float>(i % 977) * 0.7f * 10)) << i;
    EXPECT_EQ(zs[i], std::lround(-0.1f * i * 10)) << i;
  }
  EXPECT_NEAR(stateAt(r["state"], kSamples - 1)["Health.currentHealth"].get<double>(),
              100 - 0.01 * 2000, 0.01);  // float steps add up
  EXPECT_EQ(undelta(d["objects"][1]["spans"][0]["x"], false).size(), 100u);
  const json& b = d["objects"][2];
  ASSERT_EQ(b["spans"].size(), 2u);
  EXPECT_EQ(b["spans"][1]["from"], 300);
  EXPECT_EQ(b["state"].size(), 1u) << "back on, the same state is no change";
  std::vector<std::string> lines;
  for (const json& l : d["log"]) lines.push_back(l[2].get<std::string>());
  ASSERT_EQ(lines.size(), static_cast<size_t>((kSamples + 6) / 7));
  EXPECT_EQ(lines.front(), "line 0");
  EXPECT_EQ(lines.back(), fmt::format("line {}", (kSamples - 1) / 7 * 7));
}

TEST_F(ReplayTest, PageHoldsTheDataOnceAndNothingEndsItsScriptEarly) {
  GameObject& o = make("</script><b>x</b>");
  o.addComponent<MapKind>("marker");
  ReplayRecorder replay({"Test", 1, 60, 1, ""});
  replay.sample(*rt, 0);
  const std::string page = replay.html();
  const std::string open = R"(<script id="replay-data" type="application/json">)";
  const size_t start = page.find(open);
  ASSERT_NE(start, std::string::npos);
  EXPECT_EQ(page.find(open, start + 1), std::string::npos);
  const size_t end = page.find("</script>", start);
  ASSERT_NE(end, std::string::npos);
  const json d = json::parse(page.substr(start + open.size(), end - start - open.size()));
  EXPECT_EQ(d["objects"][0]["name"], "</script><b>x</b>");
  EXPECT_EQ(page.find("/*REPLAY-DATA*/"), std::string::npos);

  // The page written to a file piece by piece is the same page, and a failed write says so.
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(replay.writeHtml(file));
  std::string written(static_cast<size_t>(std::ftell(file)), '\0');
  std::rewind(file);
  ASSERT_EQ(std::fread(written.data(), 1, written.size(), file), written.size());
  std::fclose(file);
  EXPECT_TRUE(written == page);
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::setvbuf(full, nullptr, _IONBF, 0);
  EXPECT_FALSE(replay.writeHtml(full));
  std::fclose(full);
}

}  // namespace
}  // namespace citywide::testing
