#include "app/replay.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <numbers>
#include <string_view>

#include "ai/ai_weapons.hpp"
#include "platform/media/ui.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/map_kind.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/traffic/traffic_network.hpp"
#include "police/helicopter_ai.hpp"
#include "police/helicopter_gunner.hpp"
#include "police/police_controller.hpp"
#include "police/police_units.hpp"
#include "police/wanted_level.hpp"
#include "powers/laser.hpp"
#include "scenes/city.hpp"

namespace citywide::app {

using nlohmann::json;
using platform::GameObject;
using platform::Runtime;
using platform::Vec3;

namespace {

constexpr std::string_view kDataMarker = "/*REPLAY-DATA*/";

// Names and paths come from scene data: a byte that is not UTF-8 must not stop the replay.
std::string dumpJson(const json& j) {
  return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Map coordinates in centimetres are finer than anything a person can see on it.
double metres(float v) {
  return std::round(static_cast<double>(v) * 100) / 100;
}

// State numbers to 3 decimals: finer changes are noise to a watcher and would fill the file.
void roundNumbers(json& j) {
  if (j.is_number_float()) {
    double v = std::round(j.get<double>() * 1000) / 1000;
    j = v == 0 ? 0.0 : v;  // no "-0"
  } else if (j.is_structured()) {
    for (auto& element : j) roundNumbers(element);
  }
}

using Flat = std::vector<std::pair<std::string, std::string>>;

void flattenInto(const std::string& key, json& value, Flat& out) {
  if (value.is_object() && !value.empty()) {
    for (auto& [k, v] : value.items()) flattenInto(key + "." + k, v, out);
    return;
  }
  roundNumbers(value);
  out.emplace_back(key, dumpJson(value));
}

// An object's public state as flat keys: "name", "path", "tag", "layer" and
// "<Component>.<field>" ("<Component>#2.<field>" for a second component of one type). Where it
// is and whether it is active are the track's business, not the state's.
void flatState(const GameObject& object, Flat& out) {
  json j = object.describe();
  for (const char* key : {"name", "path", "tag", "layer"}) out.emplace_back(key, dumpJson(j[key]));
  std::map<std::string, int> seen;
  for (json& component : j["components"]) {
    const std::string type = component["type"].get<std::string>();
    const int n = ++seen[type];
    const std::string prefix = n == 1 ? type : fmt::format("{}#{}", type, n);
    for (auto& [k, v] : component.items())
      if (k != "type") flattenInto(prefix + "." + k, v, out);
  }
}

int32_t decimetres(float v) {
  return static_cast<int32_t>(std::lround(static_cast<double>(v) * 10));
}

// Degrees clockwise from north (+z), 0..359.
int32_t heading(const platform::Transform& t) {
  const Vec3 f = t.forward();
  if (f.x == 0 && f.z == 0) return 0;
  const double deg =
      std::atan2(static_cast<double>(f.x), static_cast<double>(f.z)) * 180 / std::numbers::pi;
  const auto h = static_cast<int32_t>(std::lround(deg));
  return ((h % 360) + 360) % 360;
}

uint64_t keyOf(const GameObject& o) {
  return (static_cast<uint64_t>(o.handleIndex()) << 32) | o.handleGeneration();
}

const char* levelWord(platform::log::Level level) {
  switch (level) {
    case platform::log::Level::Info:
      return "info";
    case platform::log::Level::Warning:
      return "warning";
    case platform::log::Level::Error:
      return "error";
  }
  return "info";
}

// Every active object of every loaded scene, parents before children.
void visitActive(GameObject& o, const std::function<void(GameObject&)>& f) {
  if (!o.activeInHierarchy()) return;
  f(o);
  for (platform::Transform* c : o.transform().children()) visitActive(c->gameObject(), f);
}

void visitActive(Runtime& rt, const std::function<void(GameObject&)>& f) {
  for (platform::Scene* s : rt.loadedScenes())
    for (GameObject* root : s->rootObjects()) visitActive(*root, f);
}

// A police helicopter's gun hangs below its body, not on the object with the map kind.
bool helicopterShot(const GameObject& helicopter, Vec3& from, Vec3& to) {
  if (!helicopter.getComponent<police::HeliAIMotor>()) return false;
  const auto* gun = helicopter.getComponentInChildren<police::HeliShootController>();
  return gun && gun->shownShot(from, to);
}

}  // namespace

ReplayRecorder::Spool::Spool(const std::string& folder) {
  // Unnamed, so nothing is left behind however the run ends.
  if (!folder.empty()) fd_ = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    char name[] = "/tmp/citywide-replay-XXXXXX";
    fd_ = ::mkostemp(name, O_CLOEXEC);
    if (fd_ >= 0) ::unlink(name);
  }
  if (fd_ < 0) fail(errno);
}

void ReplayRecorder::Spool::fail(int error) {
  if (!failed_.exchange(true)) error_ = error ? error : EIO;
}

ReplayRecorder::Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

int64_t ReplayRecorder::Spool::put(std::string_view bytes) {
  if (failed()) return -1;
  const int64_t at = end_.fetch_add(static_cast<int64_t>(bytes.size()));
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd_, bytes.data() + done, bytes.size() - done,
                               static_cast<off_t>(at + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      fail(n < 0 ? errno : ENOSPC);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return at;
}

bool ReplayRecorder::Spool::read(int64_t at, size_t size, std::string& out) const {
  out.resize(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd_, out.data() + done, size - done,
                              static_cast<off_t>(at + static_cast<int64_t>(done)));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ReplayRecorder::Text::append(std::string_view bytes, Spool& spool) {
  tail += bytes;
  any = true;
  if (tail.size() < kSpillBytes) return;
  if (const int64_t at = spool.put(tail); at >= 0)
    parts.emplace_back(at, static_cast<uint32_t>(tail.size()));
  tail.clear();  // a failed spool is reported when the page is written
}

void ReplayRecorder::Text::spill(Spool& spool) {
  if (!tail.empty())
    if (const int64_t at = spool.put(tail); at >= 0)
      parts.emplace_back(at, static_cast<uint32_t>(tail.size()));
  std::string().swap(tail);
}

bool ReplayRecorder::Text::write(const Sink& out, const Spool& spool) const {
  std::string buffer;
  for (const auto& [at, size] : parts)
    if (!spool.read(at, size, buffer) || !out(buffer)) return false;
  return out(tail);
}

ReplayRecorder::ReplayRecorder(ReplayRun run) : run_(std::move(run)), spool_(run_.spoolFolder) {
  sink_ = platform::log::addSink([this](platform::log::Level level, std::string_view text) {
    const auto ms =
        static_cast<int64_t>(std::llround(time_.load(std::memory_order_relaxed) * 1000));
    std::lock_guard lock(logMutex_);
    line_.clear();
    fmt::format_to(std::back_inserter(line_), "{}[{},\"{}\",{}]", log_.any ? "," : "", ms,
                   levelWord(level), dumpJson(std::string(text)));
    log_.append(line_, spool_);
  });
}

ReplayRecorder::~ReplayRecorder() {
  platform::log::removeSink(sink_);
}

void ReplayRecorder::setTime(double seconds) {
  time_.store(seconds, std::memory_order_relaxed);
}

void ReplayRecorder::sampleIfDue(Runtime& rt, double seconds) {
  // The same division as the run's frame clock, so that at 60 fps the sample of tenth i
  // falls exactly on frame 6i.
  if (seconds < static_cast<double>(nextDue_) / kSampleHz) return;
  sample(rt, seconds);
  while (static_cast<double>(nextDue_) / kSampleHz <= seconds) ++nextDue_;
}

void ReplayRecorder::sample(Runtime& rt, double seconds) {
  if (!mapTaken_) takeMap(rt);
  const int index = static_cast<int>(samples_++);
  const int64_t ms = std::llround(seconds * 1000);
  change_.clear();
  fmt::format_to(std::back_inserter(change_), "{}{}", index ? "," : "", ms - lastTime_);
  times_.append(change_, spool_);
  lastTime_ = ms;
  sampleObjects(rt, index);
  sampleHud(rt, index);
  sampleOverlays(rt, index);
}

void ReplayRecorder::sampleObjects(Runtime& rt, int sample) {
  sampled_.clear();
  for (platform::MapKind* kind : platform::MapKind::live(rt)) {
    GameObject& object = kind->gameObject();
    auto [it, added] = trackOf_.try_emplace(keyOf(object), tracks_.size());
    if (added) tracks_.push_back(Track{object.name(), kind->kind, &object});
    Track& track = tracks_[it->second];
    if (track.lastSample == sample) continue;  // a second MapKind on one object
    if (track.lastSample != sample - 1 || track.spans.empty())
      track.spans.push_back(Span{sample, {}, {}, {}});
    track.lastSample = sample;
    sampled_.push_back(it->second);
    Span& span = track.spans.back();
    const platform::Transform& t = object.transform();
    const Vec3 p = t.position();
    span.x.add(decimetres(p.x), false, spool_);
    span.z.add(decimetres(p.z), false, spool_);
    span.h.add(heading(t), true, spool_);
    scratch_.clear();
    flatState(object, scratch_);
    diff(track.state, scratch_, sample, track.changes);
  }
  // An object gone from the map ends its span: what the track holds moves to the spool, and
  // the last state too once the object is destroyed (one switched off may come back, and is
  // then compared with it).
  for (size_t i : sampledBefore_) {
    Track& track = tracks_[i];
    if (track.lastSample == sample) continue;
    Span& span = track.spans.back();
    for (Deltas* d : {&span.x, &span.z, &span.h}) d->text.spill(spool_);
    track.changes.spill(spool_);
    if (!track.object.get()) StateMap().swap(track.state);
  }
  sampledBefore_.swap(sampled_);
}

void ReplayRecorder::sampleHud(Runtime& rt, int sample) {
  StateMap& now = scratch_;
  now.clear();
  // Texts, bars and dialogs of the UI trees (roots with a rect transform) as a player sees
  // them: active, enabled, and not faded out by a canvas group above.
  struct Walk {
    StateMap& out;
    void operator()(GameObject& o, float alpha) {
      if (!o.activeInHierarchy()) return;
      auto* group = o.getComponent<platform::CanvasGroup>();
      if (group && group->enabled()) alpha *= group->alpha();
      if (alpha > 0) {
        if (group && group->enabled() && o.transform().parent())
          out.emplace_back("dialog:" + o.path(), "true");
        for (auto* text : o.getComponents<platform::Text>())
          if (text->enabled() && !text->text().empty())
            out.emplace_back("text:" + o.path(), dumpJson(text->text()));
        for (auto* image : o.getComponents<platform::Image>())
          if (image->enabled() && image->type == platform::Image::Type::Filled) {
            json fill = image->fillAmount();
            roundNumbers(fill);
            out.emplace_back("bar:" + o.path(), fill.dump());
          }
      }
      for (platform::Transform* c : o.transform().children()) (*this)(c->gameObject(), alpha);
    }
  } walk{now};
  for (platform::Scene* s : rt.loadedScenes())
    for (GameObject* root : s->rootObjects()) {
      if (root->getComponent<platform::RectTransform>()) walk(*root, 1);
      // The police keep the stars whether or not their object is switched on.
      if (!police_)
        if (auto* p = root->getComponent<police::MPoliceController>()) police_ = p;
    }
  if (police::MPoliceController* p = police_.get())
    now.emplace_back("stars", std::to_string(p->shownStars()));
  diff(hud_, now, sample, hudChanges_);
}

void ReplayRecorder::sampleOverlays(Runtime& rt, int sample) {
  StateMap& now = scratch_;
  now.clear();
  // The chase's escape area: while the dispatch runs, around its active point, as wide as the
  // escape distance of the star count. Read from the fields, not through the dispatch's own
  // lookup, which would report a missing entry into the run's log.
  if (police::MPoliceController* p = police_.get()) {
    const GameObject* point = p->activePoint.get();
    const int star = p->activeStar;
    if (p->isActiveAndEnabled() && p->shownStars() > 0 && point && star >= 1 &&
        star <= static_cast<int>(p->escapeDistance.size())) {
      const Vec3 c = point->transform().position();
      now.emplace_back("escape", dumpJson({{"x", metres(c.x)},
                                           {"z", metres(c.z)},
                                           {"r", metres(p->escapeDistance[star - 1])},
                                           {"stars", star}}));
    }
  }
  // The wanted level's flee radius, around the player, while it tracks units it may sweep.
  if (auto* w = police::PoliceWantedLevelController::instance(rt); w && w->isActiveAndEnabled()) {
    int units = 0;
    for (const auto* tracked :
         {&w->currentPoliceAgents, &w->currentPoliceAgentCars, &w->currentHelisAgents})
      for (const auto& unit : *tracked) units += unit.get() ? 1 : 0;
    if (units > 0)
      now.emplace_back("flee", dumpJson({{"r", metres(w->fleeRadius)}, {"units", units}}));
  }
  // Beams being fired: the line ends their state shows while the line is drawn.
  for (platform::MapKind* kind : platform::MapKind::live(rt)) {
    const auto* laser = kind->gameObject().getComponent<powers::Laser>();
    GameObject* holder = laser ? laser->Laserr.get() : nullptr;
    const auto* beam = holder ? holder->getComponent<powers::MagicBeamScript>() : nullptr;
    if (!beam) continue;
    json state;
    beam->describe(state);
    const auto line = state.find("line");
    if (line == state.end() || !line->is_array() || line->size() != 2) continue;
    const json &a = (*line)[0], &b = (*line)[1];
    if (!a.is_array() || !b.is_array() || a.size() < 3 || b.size() < 3) continue;
    const auto m = [](const json& v) { return metres(v.get<float>()); };
    now.emplace_back("line:" + holder->path(), dumpJson({m(a[0]), m(a[2]), m(b[0]), m(b[2])}));
  }
  // Shots just fired: from the shooter's muzzle to where the shot struck, one line per gun
  // while the gun shows its last shot. Keyed by the gun's object, path and slot, since copies of
  // one template share a path.
  for (platform::MapKind* kind : platform::MapKind::live(rt)) {
    GameObject& shooter = kind->gameObject();
    const auto* gun = shooter.getComponent<ai::HitScanWeapon>();
    const auto* officer = gun ? nullptr : shooter.getComponent<police::MPoliceMan>();
    Vec3 a, b;
    if (!(gun && gun->shownShot(a, b)) && !(officer && officer->shownShot(a, b)) &&
        !(!gun && !officer && helicopterShot(shooter, a, b)))
      continue;
    now.emplace_back(fmt::format("shot:{}#{}", shooter.path(), shooter.handleIndex()),
                     dumpJson({metres(a.x), metres(a.z), metres(b.x), metres(b.z)}));
  }
  diff(overlays_, now, sample, overlayChanges_);
}

void ReplayRecorder::Deltas::add(int32_t v, bool wrapDegrees, Spool& spool) {
  int32_t d = v - last;
  if (wrapDegrees && text.any) {
    if (d > 180) d -= 360;
    if (d <= -180) d += 360;
  }
  char digits[16];
  const auto end = fmt::format_to(digits, "{}{}", text.any ? "," : "", d);
  text.append(std::string_view(digits, static_cast<size_t>(end - digits)), spool);
  last = v;
}

// A change is written "[sample,{key:value,...}]", with ",[removed keys]" before the "]" when
// keys went away.
void ReplayRecorder::diff(StateMap& last, StateMap& now, int sample, Text& out) {
  const auto byKey = [](const auto& a, const auto& b) { return a.first < b.first; };
  std::sort(now.begin(), now.end(), byKey);
  // Both sorted by key: one pass finds what was set, changed or removed.
  std::string& text = change_;
  text.clear();
  fmt::format_to(std::back_inserter(text), "{}[{},{{", out.any ? "," : "", sample);
  bool set = false;
  std::vector<const std::string*> removed;
  auto put = [&](const std::pair<std::string, std::string>& kv) {
    if (set) text += ',';
    text += dumpJson(kv.first);
    text += ':';
    text += kv.second;
    set = true;
  };
  size_t i = 0, j = 0;
  while (i < now.size() || j < last.size()) {
    if (j == last.size() || (i < now.size() && now[i].first < last[j].first)) {
      put(now[i++]);
    } else if (i == now.size() || last[j].first < now[i].first) {
      removed.push_back(&last[j++].first);
    } else {
      if (now[i].second != last[j].second) put(now[i]);
      ++i, ++j;
    }
  }
  text += '}';
  if (!removed.empty()) {
    text += ",[";
    for (size_t k = 0; k < removed.size(); ++k) {
      if (k) text += ',';
      text += dumpJson(*removed[k]);
    }
    text += ']';
  }
  text += ']';
  if (set || !removed.empty()) out.append(text, spool_);
  last.swap(now);
}

void ReplayRecorder::takeMap(Runtime& rt) {
  mapTaken_ = true;
  json map;
  json ground = json::array();
  json lanes = json::array();
  json streets = json::array();
  json blocks = json::array();
  float minX = 1e30f, minZ = 1e30f, maxX = -1e30f, maxZ = -1e30f;
  auto extend = [&](float x, float z) {
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minZ = std::min(minZ, z), maxZ = std::max(maxZ, z);
  };
  const scenes::CityMap* city = nullptr;

  struct SpawnKind {
    int layer;
    const char* kind;
    json points = json::array();
  };
  SpawnKind spawns[] = {{scenes::layers::PoliceSpawnPoint, "police"},
                        {scenes::layers::PlayerVehicleSpawnPoint, "playerVehicle"},
                        {scenes::layers::JetPackSpawnPoint, "jetPack"},
                        {scenes::layers::HeliSpawnPoint, "heli"}};

  visitActive(rt, [&](GameObject& o) {
    if (auto* surface = o.getComponent<platform::NavMeshSurface>(); surface && surface->enabled()) {
      // The surface's footprint: the box around its four top corners.
      const Vec3 h = surface->size * 0.5f;
      float x0 = 1e30f, z0 = 1e30f, x1 = -1e30f, z1 = -1e30f;
      for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) {
          const Vec3 c = o.transform().transformPoint({sx * h.x, h.y, sz * h.z});
          x0 = std::min(x0, c.x), x1 = std::max(x1, c.x);
          z0 = std::min(z0, c.z), z1 = std::max(z1, c.z);
        }
      ground.push_back({metres(x0), metres(z0), metres(x1), metres(z1)});
      extend(x0, z0);
      extend(x1, z1);
    }
    if (auto* roads = o.getComponent<platform::RoadNetwork>()) {
      for (const platform::Lane& lane : roads->lanes) {
        json points = json::array();
        for (const platform::LanePoint& p : lane.points) {
          points.push_back(metres(p.position.x));
          points.push_back(metres(p.position.z));
        }
        const char* kind = lane.isSidewalk ? (lane.isJunction ? "crossing" : "sidewalk")
                                           : (lane.isJunction ? "junction" : "road");
        lanes.push_back({{"kind", kind}, {"points", std::move(points)}});
      }
    }
    if (!city) city = o.getComponent<scenes::CityMap>();
    for (SpawnKind& k : spawns)
      if (o.layer() == k.layer) {
        const Vec3 p = o.transform().position();
        k.points.push_back({metres(p.x), metres(p.z), heading(o.transform())});
      }
  });

  if (city) {
    extend(city->min.x, city->min.y);
    extend(city->max.x, city->max.y);
    for (const scenes::CityStreet& s : city->streets)
      streets.push_back({{"alongX", s.alongX},
                         {"at", metres(s.at)},
                         {"road", metres(s.roadWidth)},
                         {"corridor", metres(s.corridorWidth)},
                         {"avenue", s.avenue}});
    for (const scenes::CityBlock& b : city->blocks)
      blocks.push_back({{"min", {metres(b.min.x), metres(b.min.y)}},
                        {"max", {metres(b.max.x), metres(b.max.y)}},
                        {"height", metres(b.height)},
                        {"plaza", b.plaza}});
  }

  std::vector<Vec3> edges;
  rt.system<platform::NavMesh>().outline(edges);
  json navmesh = json::array();
  for (const Vec3& p : edges) {
    navmesh.push_back(metres(p.x));
    navmesh.push_back(metres(p.z));
    extend(p.x, p.z);
  }

  if (minX > maxX) minX = minZ = -50, maxX = maxZ = 50;  // nothing to frame: a patch around 0
  map["bounds"] = {metres(minX), metres(minZ), metres(maxX), metres(maxZ)};
  map["ground"] = std::move(ground);
  map["streets"] = std::move(streets);
  map["blocks"] = std::move(blocks);
  map["lanes"] = std::move(lanes);
  map["navmesh"] = std::move(navmesh);
  json spawnList = json::array();
  for (SpawnKind& k : spawns)
    if (!k.points.empty())
      spawnList.push_back({{"kind", k.kind}, {"layer", k.layer}, {"points", std::move(k.points)}});
  map["spawns"] = std::move(spawnList);
  map_ = dumpJson(map);
}

bool ReplayRecorder::writeData(const Sink& out) const {
  std::string head;
  json run = {{"scene", run_.scene},
              {"seed", run_.seed},
              {"fps", run_.fps},
              {"seconds", run_.seconds},
              {"script", run_.script}};
  fmt::format_to(std::back_inserter(head),
                 "{{\"format\":\"citywide-replay\",\"version\":1,\"run\":{},\"sampleHz\":{},",
                 dumpJson(run), kSampleHz);
  head += "\"map\":";
  if (spool_.failed()) {
    errno = spool_.error();
    return false;
  }
  bool ok = out(head) && out(map_.empty() ? "{}" : map_) && out(",\"times\":[") &&
            times_.write(out, spool_) && out("],\"objects\":[");
  std::string piece;
  for (size_t i = 0; ok && i < tracks_.size(); ++i) {
    const Track& t = tracks_[i];
    piece.clear();
    fmt::format_to(std::back_inserter(piece), "{}{{\"id\":{},\"name\":{},\"kind\":{},\"spans\":[",
                   i ? "," : "", i, dumpJson(t.name), dumpJson(t.kind));
    ok = out(piece);
    for (size_t s = 0; ok && s < t.spans.size(); ++s) {
      const Span& span = t.spans[s];
      piece.clear();
      fmt::format_to(std::back_inserter(piece), "{}{{\"from\":{},\"x\":[", s ? "," : "", span.from);
      ok = out(piece) && span.x.text.write(out, spool_) && out("],\"z\":[") &&
           span.z.text.write(out, spool_) && out("],\"h\":[") && span.h.text.write(out, spool_) &&
           out("]}");
    }
    ok = ok && out("],\"state\":[") && t.changes.write(out, spool_) && out("]}");
  }
  ok = ok && out("],\"hud\":[") && hudChanges_.write(out, spool_) && out("],\"overlays\":[") &&
       overlayChanges_.write(out, spool_) && out("],\"log\":[");
  {
    std::lock_guard lock(logMutex_);
    ok = ok && log_.write(out, spool_);
  }
  return ok && out("]}");
}

std::string ReplayRecorder::data() const {
  std::string out;
  writeData([&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

// The page around the data. "</" would end the script element the data sits in; "<\/" reads
// the same in JSON. A pair may straddle two pieces.
bool ReplayRecorder::writePage(const Sink& out) const {
  const std::string_view page = kReplayViewer;
  const size_t at = page.find(kDataMarker);
  if (!out(page.substr(0, at == std::string_view::npos ? page.size() : at))) return false;
  bool afterLt = false;
  const bool ok = writeData([&](std::string_view piece) {
    size_t from = 0;
    for (size_t i = 0; i < piece.size(); ++i) {
      if (piece[i] == '/' && (i > 0 ? piece[i - 1] == '<' : afterLt)) {
        if (!out(piece.substr(from, i - from)) || !out("\\")) return false;
        from = i;
      }
    }
    if (!piece.empty()) afterLt = piece.back() == '<';
    return out(piece.substr(from));
  });
  return ok && (at == std::string_view::npos || out(page.substr(at + kDataMarker.size())));
}

std::string ReplayRecorder::html() const {
  std::string out;
  writePage([&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

bool ReplayRecorder::writeHtml(std::FILE* file) const {
  return writePage([file](std::string_view piece) {
    return std::fwrite(piece.data(), 1, piece.size(), file) == piece.size();
  });
}

}  // namespace citywide::app
