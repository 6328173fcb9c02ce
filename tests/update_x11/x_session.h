// The private X server (with openbox) the test process runs on; null when Xvfb could not start.
#pragma once

#include "support/x_display.h"

namespace merovane::testing {
extern XDisplay* g_display;
}
