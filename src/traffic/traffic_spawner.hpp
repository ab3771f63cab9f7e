#pragma once
// The traffic spawner's anchor: its position is the centre of the traffic ring, which the
// game controller drags after the player. The pool and the ring come with the spawner itself.
#include "platform/runtime/object.hpp"

namespace citywide::traffic {

class MTSTrafficSpawner : public platform::Component {};

}  // namespace citywide::traffic
