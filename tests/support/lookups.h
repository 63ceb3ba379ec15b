// What tests read of a window or a control that the program itself never asks. Each
// backend's test library defines them (tests/support/fake, qt, win32); the programs link
// none of them.
#pragma once

#include "platform/platform.h"

namespace platform {

bool is_visible(const Window* window);
Text caption(const Window* window);
Size size(const Control* control);  // twips

}  // namespace platform
