#pragma once
// The walking path to a destination, drawn as a line over the navigation mesh, and the two
// pieces that point it somewhere: the destination object itself and the rewarded unlock.
#include <string>

#include "platform/media/line.hpp"
#include "platform/navigation/navigation.hpp"
#include "platform/runtime/event.hpp"
#include "platform/runtime/fields.hpp"
#include "platform/runtime/handle.hpp"
#include "platform/runtime/object.hpp"
#include "platform/runtime/runtime.hpp"

namespace citywide::core {

// Draws the path from the controller's player to `destination` into the line renderer on its
// own object, and redraws it every `recalculationTime` seconds of game time.
class NavmeshPathDraw : public platform::Component {
 public:
  CITYWIDE_FIELDS(NavmeshPathDraw);
  // The drawer of the scene: the last one created.
  static NavmeshPathDraw* NavMeshDrawer(platform::Runtime& rt) {
    return rt.instance<NavmeshPathDraw>();
  }

  platform::Handle<platform::Transform> destination;
  bool recalculatePath = true;
  float recalculationTime = 0.1f;  // seconds between redraws
  // Material resource of the line; set to the path material at creation when left empty.
  std::string material;

  void Draw();
  void Stop();

  const platform::NavMeshPath& currentPath() const { return path; }
  bool isStopped() const { return stopped; }

 protected:
  void awake() override;
  void update() override;

 private:
  platform::NavMeshPath path;
  platform::Handle<platform::LineRenderer> lr;
  float time = 0;  // game seconds since the last redraw
  bool stopped = false;
};

// Sits on a destination object: rewardpath() sends the path drawer there.
class setpathnavigation : public platform::Component {
 public:
  CITYWIDE_FIELDS(setpathnavigation);
  static setpathnavigation* instance(platform::Runtime& rt) {
    return rt.instance<setpathnavigation>();
  }

  platform::Handle<platform::GameObject> navmeshpathdraw;  // the object holding the drawer

  void rewardpath();

 protected:
  void awake() override;

 private:
};

// The "show me the way" offer: a rewarded advert watched to the end switches the path on.
// Like the other reward screens it listens to every rewarded completion while it is enabled.
class Rewardpath : public platform::Component {
 public:
  CITYWIDE_FIELDS(Rewardpath);
  platform::Handle<platform::GameObject> navmeshpath;  // the object holding the path drawer

  void showRewarded();
  void rewardDone();

 protected:
  void onEnable() override;
  void onDisable() override;

 private:
  platform::Subscription rewardSubscription_ = 0;
};

}  // namespace citywide::core
