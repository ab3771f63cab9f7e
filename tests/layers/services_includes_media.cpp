// Must not compile: the online services sit on the runtime alone and see no UI.
#include "platform/media/ui.hpp"
