// Must not compile: the runtime sits below physics, so its library does not see physics' headers.
#include "platform/physics/physics.hpp"
