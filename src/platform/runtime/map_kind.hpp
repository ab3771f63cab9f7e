#pragma once
// What an object is on a watcher's map. Replays draw every active object that carries an
// enabled MapKind, as the shape of its kind; objects without one (props, triggers, UI) are
// not drawn. The kinds are plain names the game chooses (core::kinds).
#include <string>
#include <vector>

#include "platform/runtime/fields.hpp"
#include "platform/runtime/object.hpp"

namespace citywide::platform {

class MapKind final : public Component {
 public:
  CITYWIDE_FIELDS(MapKind);
  MapKind() = default;
  explicit MapKind(std::string k) : kind(std::move(k)) {}
  std::string kind;
  // The table's rows alone, without the enabled flag other components write: replays carry
  // every drawn object's MapKind in their state and have always read just its kind there.
  void describe(nlohmann::json& out) const override;

  // The enabled MapKinds of active objects of the current runtime, in the order they were
  // switched on. Game thread only.
  static const std::vector<MapKind*>& live(Runtime& rt);

 protected:
  void onEnable() override;
  void onDisable() override;
};

}  // namespace citywide::platform
