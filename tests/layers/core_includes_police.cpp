// Must not compile: core is built before police and reaches it only through core/links.hpp.
#include "police/wanted_level.hpp"
