// Placeholder settings until the host layer lands: C: is the current directory.
#include "machine/host/settings.h"

namespace {
HostSettings g_settings{{nullptr, nullptr, "."}, 2, kDefaultFreeMemory, false, 0, nullptr, nullptr, nullptr};
}

const HostSettings& Settings() { return g_settings; }
void SetSettings(const HostSettings& s) { g_settings = s; }
