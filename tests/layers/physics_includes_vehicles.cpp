// Must not compile: physics sits below the vehicles that drive on it.
#include "platform/vehicles/vehicles.hpp"
