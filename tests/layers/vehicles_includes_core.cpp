// Must not compile: the vehicle package is a platform piece and knows nothing of the game.
#include "core/names.hpp"
