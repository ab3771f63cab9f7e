#include "app/script.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "platform/character/character.hpp"
#include "platform/media/ui.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/log.hpp"
#include "platform/services/advertising.hpp"
#include "platform/vehicles/flight.hpp"
#include "platform/vehicles/vehicles.hpp"
#include "scenes/scenes.hpp"

namespace citywide::app {

namespace log = platform::log;
using platform::Button;
using platform::Component;
using platform::GameObject;

namespace {

// What a dump line starts with, so that tools can pick dumps out of the log.
constexpr std::string_view kDumpPrefix = "dump ";
// How far from the origin a script may place or send the player, metres: beyond it floats
// lose the centimetres a game needs (and 1e39 is no longer a float at all).
constexpr double kWorldReach = 1e6;
// The fastest a script may run the game: a frame still advances it by at most the runtime's
// maximum game time per frame, so beyond this nothing changes but the numbers.
constexpr double kMaxTimeScale = 1000;
// How far from an unreachable walk goal the nearest walkable point is looked for, metres.
constexpr float kWalkableSearch = 100;
// Metres from the player within which `enter` finds a vehicle.
constexpr float kEnterReach = 40;

// Every object of the loaded scenes, active or not, with its path, in scene order.
void allObjects(platform::Runtime& rt, std::vector<GameObject*>& out) {
  std::vector<platform::Transform*> todo;
  for (platform::Scene* s : rt.loadedScenes())
    for (GameObject* root : s->rootObjects()) {
      todo.assign(1, &root->transform());
      while (!todo.empty()) {
        platform::Transform* t = todo.back();
        todo.pop_back();
        if (t->gameObject().destroying()) continue;
        out.push_back(&t->gameObject());
        const auto& kids = t->children();
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) todo.push_back(*it);
      }
    }
}

// Paths a mistyped one most likely meant, best first, at most three: objects with the same
// name as its last part (the usual slip is a missing middle of the path), else the children of
// the longest part of it that exists.
std::vector<std::string> nearestPaths(platform::Runtime& rt, std::string_view path) {
  std::vector<std::string> out;
  const size_t slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::vector<GameObject*> objects;
  allObjects(rt, objects);
  for (GameObject* o : objects)
    if (o->name() == last && out.size() < 3) out.push_back(o->path());
  if (!out.empty()) return out;
  for (std::string_view prefix = path; !prefix.empty();) {
    const size_t cut = prefix.rfind('/');
    if (cut == std::string_view::npos) break;
    prefix = prefix.substr(0, cut);
    if (GameObject* parent = rt.find(prefix)) {
      for (platform::Transform* t : parent->transform().children())
        if (out.size() < 3) out.push_back(t->gameObject().path());
      break;
    }
  }
  return out;
}

std::string quotedList(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i)
    out += fmt::format("{}'{}'", i == 0 ? "" : i + 1 == items.size() ? " or " : ", ", items[i]);
  return out;
}

GameObject* objectAt(CommandContext& c) {
  GameObject* object = c.runtime().find(c.text(0));
  if (object) return object;
  const std::vector<std::string> near = nearestPaths(c.runtime(), c.text(0));
  if (near.empty())
    log::error("{}: no object at '{}'", c.where(), c.text(0));
  else
    log::error("{}: no object at '{}'; did you mean {}?", c.where(), c.text(0), quotedList(near));
  return object;
}

// Presses the Button on the object at the command's path as a player would; a press the
// button ignores (not interactable, disabled, inactive) is worth a warning, since the script
// author most likely expected it to land.
void press(CommandContext& c, bool (Button::*action)()) {
  GameObject* object = objectAt(c);
  if (!object) return;
  Button* button = object->getComponent<Button>();
  if (!button) {
    log::error("{}: '{}' has no Button", c.where(), c.text(0));
    return;
  }
  if (!(button->*action)())
    log::warning("{}: '{}' ignored the press (not interactable, disabled or inactive)", c.where(),
                 c.text(0));
}

void teleport(CommandContext& c) {
  GameObject* player = scenes::player(c.runtime());
  if (!player) {
    log::error("{}: no player in the running scene", c.where());
    return;
  }
  const platform::Vec3 at(static_cast<float>(c.number(0)), static_cast<float>(c.number(1)),
                          static_cast<float>(c.number(2)));
  if (auto* loco = player->getComponent<platform::Locomotion>()) loco->stop();
  player->transform().setPosition(at);
  // An agent would otherwise pull the character back to where it stood on the mesh.
  if (auto* agent = player->getComponent<platform::NavMeshAgent>()) agent->warp(at);
}

void walk(CommandContext& c) {
  GameObject* player = scenes::player(c.runtime());
  if (!player) {
    log::error("{}: no player in the running scene", c.where());
    return;
  }
  auto* loco = player->getComponent<platform::Locomotion>();
  if (!loco) {
    log::error("{}: the player has no Locomotion", c.where());
    return;
  }
  const platform::Vec3 goal(static_cast<float>(c.number(0)), player->transform().position().y,
                            static_cast<float>(c.number(1)));
  if (loco->moveTo(goal)) return;
  // Off the walkable ground, most likely: say where the nearest walkable point is.
  platform::NavMeshHit hit;
  if (c.runtime().system<platform::NavMesh>().samplePosition(goal, hit, kWalkableSearch))
    log::error("{}: no way to ({}, {}); the nearest walkable point is ({:.1f}, {:.1f})", c.where(),
               c.text(0), c.text(1), hit.position.x, hit.position.z);
  else
    log::error("{}: no way to ({}, {})", c.where(), c.text(0), c.text(1));
}

void kill(CommandContext& c) {
  GameObject* object = objectAt(c);
  if (!object) return;
  auto* health = object->getComponentInParent<platform::Health>();
  if (!health) {
    log::error("{}: '{}' has no Health", c.where(), c.text(0));
    return;
  }
  health->instantKill();
}

// A named method of the object's components, as scene wiring would call it (a button's click
// list, an animation event); nothing answering is an error, since the script author expected
// something to happen.
void call(CommandContext& c) {
  GameObject* object = objectAt(c);
  if (!object) return;
  if (object->sendMessage(c.text(1))) return;
  std::vector<std::string> names;
  for (const auto& comp : object->components())
    for (const std::string& m : comp->methodNames())
      if (std::find(names.begin(), names.end(), m) == names.end()) names.push_back(m);
  std::string known;
  for (const std::string& m : names) known += (known.empty() ? "" : ", ") + m;
  log::error("{}: no component of '{}' has a method '{}' that takes no argument ({})", c.where(),
             c.text(0), c.text(1), known.empty() ? "it has no methods" : "methods: " + known);
}

void dump(CommandContext& c) {
  GameObject* object = objectAt(c);
  if (!object) return;
  nlohmann::json state = object->describe();
  // Fields asked for by name: the object's own and each component's, the rest left out (a
  // component keeps its "type"). A name found nowhere is worth saying.
  if (c.argCount() > 1) {
    std::vector<std::string> fields;
    for (size_t i = 1; i < c.argCount(); ++i) fields.push_back(c.text(i));
    auto wanted = [&](const std::string& key) {
      return std::find(fields.begin(), fields.end(), key) != fields.end();
    };
    std::vector<bool> found(fields.size(), false);
    auto note = [&](const std::string& key) {
      for (size_t i = 0; i < fields.size(); ++i) found[i] = found[i] || fields[i] == key;
    };
    nlohmann::json picked = nlohmann::json::object();
    picked["path"] = state["path"];
    for (auto it = state.begin(); it != state.end(); ++it)
      if (it.key() != "components" && wanted(it.key())) {
        picked[it.key()] = it.value();
        note(it.key());
      }
    nlohmann::json comps = nlohmann::json::array();
    for (const nlohmann::json& comp : state["components"]) {
      nlohmann::json kept = {{"type", comp["type"]}};
      for (auto it = comp.begin(); it != comp.end(); ++it)
        if (wanted(it.key())) {
          kept[it.key()] = it.value();
          note(it.key());
        }
      if (kept.size() > 1) comps.push_back(std::move(kept));
    }
    picked["components"] = std::move(comps);
    state = std::move(picked);
    for (size_t i = 0; i < fields.size(); ++i)
      if (!found[i]) log::warning("{}: '{}' has no field '{}'", c.where(), c.text(0), fields[i]);
  }
  // Names come from scene data; a stray byte that is not UTF-8 must not end the run.
  log::info("{}{}", kDumpPrefix,
            state.dump(c.script().prettyDumps ? 2 : -1, ' ', false,
                       nlohmann::json::error_handler_t::replace));
}

// One line per object below the path (or per root object of the loaded scenes), indented by
// depth, with its components: "tree   PowerPanel [RectTransform, RewardedPowerHandler]".
void tree(CommandContext& c) {
  std::vector<std::pair<GameObject*, int>> todo;
  if (c.argCount() > 0) {
    GameObject* object = objectAt(c);
    if (!object) return;
    todo.emplace_back(object, 0);
  } else {
    for (platform::Scene* s : c.runtime().loadedScenes()) {
      const auto roots = s->rootObjects();
      for (auto it = roots.rbegin(); it != roots.rend(); ++it) todo.emplace_back(*it, 0);
    }
  }
  while (!todo.empty()) {
    auto [object, depth] = todo.back();
    todo.pop_back();
    std::string components;
    for (const auto& comp : object->components()) {
      if (comp.get() == &object->transform()) continue;
      components += (components.empty() ? "" : ", ") + comp->typeName();
    }
    log::info("tree {}{}{}{}", std::string(static_cast<size_t>(depth) * 2, ' '),
              depth == 0 ? object->path() : object->name(),
              components.empty() ? "" : " [" + components + "]",
              object->activeSelf() ? "" : " (inactive)");
    // Only a path's own subtree, or the roots alone: a whole city is too much for a log.
    if (c.argCount() == 0) continue;
    const auto& kids = object->transform().children();
    for (auto it = kids.rbegin(); it != kids.rend(); ++it)
      todo.emplace_back(&(*it)->gameObject(), depth + 1);
  }
}

// The methods a script's call (and the game's messages) can reach on the object.
void methods(CommandContext& c) {
  GameObject* object = objectAt(c);
  if (!object) return;
  for (const auto& comp : object->components()) {
    std::string names;
    for (const std::string& m : comp->methodNames()) names += (names.empty() ? "" : ", ") + m;
    if (!names.empty()) log::info("methods {}: {}: {}", object->path(), comp->typeName(), names);
  }
}

// Acts on the advertising service as the player would on a phone: on the full-screen advert
// on screen (close it, watch it to its end, make it fail), on the advert under the finger
// (click), or on the device's connection (offline, online).
void ad(CommandContext& c) {
  auto& ads = c.runtime().service<platform::AdServices>();
  const std::string& action = c.text(0);
  if (action == "offline" || action == "online") {
    ads.setOnline(action == "online");
    return;
  }
  platform::AdNetwork* n = ads.networkOnScreen();
  if (action == "click") {
    if (n) {
      n->click(*n->onScreen());
      return;
    }
    for (platform::AdNetwork* net : {&ads.mediated(), &ads.direct()})
      for (platform::AdKind k : {platform::AdKind::Banner, platform::AdKind::MediumRectangle})
        if (net->bannerVisible(k)) {
          net->click(k);
          return;
        }
    log::error("{}: no advert on screen to click", c.where());
    return;
  }
  if (!n) {
    log::error("{}: no full-screen advert on screen", c.where());
    return;
  }
  log::info("{}: {} {} of the {} network", c.where(), action, adKindName(*n->onScreen()),
            n->name());
  if (action == "close")
    n->closeOnScreen();
  else if (action == "watch")
    n->finishOnScreen();
  else
    n->failOnScreen();
}

// Holds the driving controls, as the HUD's pedals, wheel and buttons do, until changed.
void drive(CommandContext& c) {
  platform::VehicleInputs& in = c.runtime().system<platform::VehicleSystem>().playerControls();
  in.throttle = static_cast<float>(c.number(0));
  in.brake = static_cast<float>(c.number(1));
  in.steer = static_cast<float>(c.number(2));
  in.handbrake = c.argCount() > 3 ? static_cast<float>(c.number(3)) : 0.0f;
  in.nitrous = c.argCount() > 4 && c.number(4) > 0.5;
}

// Holds the flight controls, as the HUD's lift slider and flight stick do, until changed.
void fly(CommandContext& c) {
  platform::FlightInputs& in = platform::FlightController::playerControls(c.runtime());
  in.lift = static_cast<float>(c.number(0));
  in.forward = static_cast<float>(c.number(1));
  in.turn = c.argCount() > 2 ? static_cast<float>(c.number(2)) : 0.0f;
}

// The player's drive ability takes a vehicle: the one at PATH, else the nearest within
// kEnterReach metres.
void enter(CommandContext& c) {
  GameObject* player = scenes::player(c.runtime());
  auto* ability = player ? player->getComponent<platform::DriveAbility>() : nullptr;
  if (!ability) {
    log::error("{}: no player with a drive ability in the running scene", c.where());
    return;
  }
  auto sourceOf = [](GameObject& o) -> Component* {
    for (const auto& comp : o.components())
      if (dynamic_cast<platform::DriveSource*>(comp.get()) && comp->isActiveAndEnabled())
        return comp.get();
    return nullptr;
  };
  Component* source = nullptr;
  if (c.argCount() > 0) {
    GameObject* object = objectAt(c);
    if (!object) return;
    source = sourceOf(*object);
    if (!source) {
      log::error("{}: '{}' is not a vehicle the player can take", c.where(), c.text(0));
      return;
    }
  } else {
    const platform::Vec3 at = player->transform().position();
    float best = std::numeric_limits<float>::max();
    Component* nearest = nullptr;
    for (platform::Scene* s : c.runtime().loadedScenes())
      for (GameObject* root : s->rootObjects())
        if (Component* comp = root->activeInHierarchy() ? sourceOf(*root) : nullptr) {
          const float d = platform::distance(root->transform().position(), at);
          if (d < best) {
            best = d;
            nearest = comp;
          }
        }
    if (!nearest) {
      log::error("{}: no vehicle the player can take in the running scene", c.where());
      return;
    }
    if (best > kEnterReach) {
      log::error("{}: no vehicle within {} m of the player; the nearest, {}, is {:.1f} m away",
                 c.where(), kEnterReach, nearest->gameObject().path(), best);
      return;
    }
    source = nearest;
  }
  if (!ability->enter(*source))
    log::warning("{}: the player is busy with another vehicle", c.where());
  else
    log::info("{}: the player goes for {}", c.where(), source->gameObject().path());
}

// A copy of template TEMPLATE stands at X Z, on the navigation mesh's ground there (height 0
// where there is no mesh within kSpawnReach metres), switched on.
constexpr float kSpawnReach = 50;
void spawn(CommandContext& c) {
  platform::Runtime& rt = c.runtime();
  const std::string& name = c.text(0);
  if (!rt.hasTemplate(name)) {
    log::error("{}: no template named \"{}\"", c.where(), name);
    return;
  }
  platform::Vec3 at(static_cast<float>(c.number(1)), 0, static_cast<float>(c.number(2)));
  platform::NavMeshHit ground;
  if (rt.system<platform::NavMesh>().samplePosition(at, ground, kSpawnReach))
    at.y = ground.position.y;
  GameObject* object = rt.instantiate(name, at);
  if (!object) return;
  object->setActive(true);
  log::info("{}: {} at {:.1f} {:.1f} {:.1f}", c.where(), object->path(), at.x, at.y, at.z);
}

constexpr ArgSpec kPath{ArgKind::Path, "PATH"};

// Handlers run between two frames (docs/script.md). To add a command, add its entry here and
// its line to docs/script.md; the parser and the runner need nothing else.
const CommandSpec kCommands[] = {
    {"tap", {kPath}, [](CommandContext& c) { press(c, &Button::click); }},
    {"down", {kPath}, [](CommandContext& c) { press(c, &Button::pointerDown); }},
    {"up", {kPath}, [](CommandContext& c) { press(c, &Button::pointerUp); }},
    {"teleport",
     {{ArgKind::Coordinate, "X"}, {ArgKind::Coordinate, "Y"}, {ArgKind::Coordinate, "Z"}},
     teleport},
    {"load",
     {{ArgKind::Scene, "SCENE"}},
     [](CommandContext& c) { c.runtime().loadScene(c.text(0)); }},
    {"timescale",
     {{ArgKind::Scale, "V"}},
     [](CommandContext& c) { c.runtime().setTimeScale(c.number(0)); }},
    {"dump", {kPath, {ArgKind::Word, "FIELD"}}, dump, 1, true},
    {"tree", {kPath}, tree, 1},
    {"methods", {kPath}, methods},
    {"walk", {{ArgKind::Coordinate, "X"}, {ArgKind::Coordinate, "Z"}}, walk},
    {"kill", {kPath}, kill},
    {"call", {kPath, {ArgKind::Word, "METHOD"}}, call},
    {"ad", {{ArgKind::Choice, "close|watch|fail|click|offline|online"}}, ad},
    {"drive",
     {{ArgKind::Pedal, "THROTTLE"},
      {ArgKind::Pedal, "BRAKE"},
      {ArgKind::Steer, "STEER"},
      {ArgKind::Pedal, "HANDBRAKE"},
      {ArgKind::Pedal, "NITROUS"}},
     drive,
     2},
    {"fly",
     {{ArgKind::Steer, "LIFT"}, {ArgKind::Steer, "FORWARD"}, {ArgKind::Steer, "TURN"}},
     fly,
     1},
    {"enter", {kPath}, enter, 1},
    {"spawn",
     {{ArgKind::Word, "TEMPLATE"}, {ArgKind::Coordinate, "X"}, {ArgKind::Coordinate, "Z"}},
     spawn},
    {"quit", {}, [](CommandContext& c) { c.quit(); }},
};

const CommandSpec* findCommand(std::string_view name) {
  for (const CommandSpec& cmd : kCommands)
    if (cmd.name == name) return &cmd;
  return nullptr;
}

std::string commandNames() {
  std::string names;
  for (const CommandSpec& cmd : kCommands) {
    if (!names.empty()) names += ", ";
    names += cmd.name;
  }
  return names;
}

bool isSpace(char ch) {
  return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\v' || ch == '\f';
}

// Splits one line into words. Double quotes group text holding spaces or '#' into one word
// (they may open and close anywhere in it); '#' outside quotes starts a comment.
bool splitWords(std::string_view line, std::vector<std::string>& words, std::string& why) {
  words.clear();
  std::string word;
  bool inWord = false, quoted = false;
  for (char ch : line) {
    if (quoted) {
      if (ch == '"')
        quoted = false;
      else
        word += ch;
      continue;
    }
    if (ch == '#') break;
    if (isSpace(ch)) {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    inWord = true;
    if (ch == '"')
      quoted = true;
    else
      word += ch;
  }
  if (quoted) {
    why = "unterminated quote";
    return false;
  }
  if (inWord) words.push_back(std::move(word));
  return true;
}

std::string argumentCountError(const CommandSpec& cmd, size_t got) {
  const size_t want = cmd.args.size();
  if (want == 0) return fmt::format("{} takes no arguments, got {}", cmd.name, got);
  std::string names;
  for (size_t i = 0; i < want; ++i) {
    if (!names.empty()) names += ' ';
    const bool optional = i + cmd.optional >= want;
    names += fmt::format("{}{}{}{}", optional ? "[" : "", cmd.args[i].name,
                         cmd.repeatLast && i + 1 == want ? "..." : "", optional ? "]" : "");
  }
  if (cmd.optional == 0 && !cmd.repeatLast)
    return fmt::format("{} takes {} argument{} ({}), got {}", cmd.name, want, want == 1 ? "" : "s",
                       names, got);
  return fmt::format("{} takes the arguments {}, got {}", cmd.name, names, got);
}

// Checks one argument and fills in its value; returns "" or what is wrong with it.
std::string readArgument(const CommandSpec& cmd, const ArgSpec& a,
                         std::span<const std::string> scenes, Arg& arg) {
  switch (a.kind) {
    case ArgKind::Number:
    case ArgKind::Coordinate:
    case ArgKind::Scale:
    case ArgKind::Pedal:
    case ArgKind::Steer:
    case ArgKind::NonNegative: {
      const std::optional<double> v = parseNumber(arg.text);
      if (!v) return fmt::format("{}: {} '{}' is not a number", cmd.name, a.name, arg.text);
      if (a.kind == ArgKind::Coordinate && std::abs(*v) > kWorldReach)
        return fmt::format("{}: {} '{}' is outside -{}..{} metres", cmd.name, a.name, arg.text,
                           kWorldReach, kWorldReach);
      if ((a.kind == ArgKind::NonNegative || a.kind == ArgKind::Scale) && *v < 0)
        return fmt::format("{}: {} '{}' must not be negative", cmd.name, a.name, arg.text);
      if (a.kind == ArgKind::Scale && *v > kMaxTimeScale)
        return fmt::format("{}: {} '{}' is more than {}", cmd.name, a.name, arg.text,
                           kMaxTimeScale);
      if (a.kind == ArgKind::Pedal && (*v < 0 || *v > 1))
        return fmt::format("{}: {} '{}' is outside 0..1", cmd.name, a.name, arg.text);
      if (a.kind == ArgKind::Steer && std::abs(*v) > 1)
        return fmt::format("{}: {} '{}' is outside -1..1", cmd.name, a.name, arg.text);
      arg.number = *v;
      return {};
    }
    case ArgKind::Path:
    case ArgKind::Word:
      if (arg.text.empty()) return fmt::format("{}: {} is empty", cmd.name, a.name);
      return {};
    case ArgKind::Choice:
      for (size_t at = 0; at <= a.name.size();) {
        const size_t bar = std::min(a.name.find('|', at), a.name.size());
        if (a.name.substr(at, bar - at) == arg.text) return {};
        at = bar + 1;
      }
      return fmt::format("{}: '{}' is not one of {}", cmd.name, arg.text, a.name);
    case ArgKind::Scene:
      for (const std::string& s : scenes)
        if (s == arg.text) return {};
      return fmt::format("{}: {}", cmd.name, unknownSceneMessage(arg.text, scenes));
  }
  return {};
}

}  // namespace

std::span<const CommandSpec> commands() {
  return kCommands;
}

std::string CommandContext::where() const {
  return fmt::format("{}:{}: {}", script_.file, command_.line, command_.cmd->name);
}

std::optional<double> parseNumber(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string unknownSceneMessage(std::string_view name, std::span<const std::string> scenes) {
  std::string known;
  for (const std::string& s : scenes) {
    if (!known.empty()) known += ", ";
    known += s;
  }
  return fmt::format("no scene named '{}' (scenes: {})", name, known);
}

bool parseScript(std::string_view source, std::string file, std::span<const std::string> scenes,
                 Script& out, std::string& error) {
  out = {};
  Script script;
  script.file = std::move(file);
  // A byte-order mark, as some editors write, is not part of the first line's time.
  if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);

  std::vector<std::string> words;
  std::string why;
  std::string previousTime;  // as written, for the message about decreasing times
  int previousLine = 0;
  int lineNumber = 0;
  const auto fail = [&](const std::string& what) {
    error = fmt::format("{}:{}: {}", script.file, lineNumber, what);
    return false;
  };

  while (!source.empty()) {
    const size_t eol = source.find('\n');
    const std::string_view line = source.substr(0, eol);
    source.remove_prefix(eol == std::string_view::npos ? source.size() : eol + 1);
    ++lineNumber;

    if (!splitWords(line, words, why)) return fail(why);
    if (words.empty()) continue;

    Command command;
    command.line = lineNumber;
    const std::optional<double> time = parseNumber(words[0]);
    if (!time) return fail(fmt::format("bad time '{}': expected seconds, a number >= 0", words[0]));
    if (*time < 0) return fail(fmt::format("negative time '{}'", words[0]));
    if (!script.commands.empty() && *time < script.commands.back().time)
      return fail(fmt::format("time '{}' is before time '{}' on line {}; times must not decrease",
                              words[0], previousTime, previousLine));
    command.time = *time;
    if (words.size() == 1) return fail(fmt::format("no command after the time '{}'", words[0]));

    command.cmd = findCommand(words[1]);
    if (!command.cmd)
      return fail(fmt::format("unknown command '{}' (commands: {})", words[1], commandNames()));
    const CommandSpec& cmd = *command.cmd;
    const size_t given = words.size() - 2;
    if (given + cmd.optional < cmd.args.size() || (given > cmd.args.size() && !cmd.repeatLast))
      return fail(argumentCountError(cmd, given));
    for (size_t i = 0; i < given; ++i) {
      Arg arg;
      arg.text = std::move(words[i + 2]);
      const ArgSpec& expected = cmd.args[std::min(i, cmd.args.size() - 1)];
      if (std::string bad = readArgument(cmd, expected, scenes, arg); !bad.empty())
        return fail(bad);
      command.args.push_back(std::move(arg));
    }

    previousTime = words[0];
    previousLine = lineNumber;
    script.commands.push_back(std::move(command));
  }
  out = std::move(script);
  return true;
}

bool readScriptFile(const std::string& path, std::string& source, std::string& error) {
  source.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error =
        fmt::format("{}: cannot read the script: {}", path, std::generic_category().message(errno));
    return false;
  }
  char buffer[8192];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) source.append(buffer, n);
  // A folder opens but does not read (EISDIR).
  const bool failed = std::ferror(f) != 0;
  const int why = errno;
  std::fclose(f);
  if (failed) {
    source.clear();
    error =
        fmt::format("{}: cannot read the script: {}", path, std::generic_category().message(why));
    return false;
  }
  return true;
}

}  // namespace citywide::app
