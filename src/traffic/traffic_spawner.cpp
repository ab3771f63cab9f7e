#include "traffic/traffic_spawner.hpp"
