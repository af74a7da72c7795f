#include "host/windows.h"

#include "host/host_settings.h"

// No window can be made on this platform yet: the run ends at once.
void create_saver_window(window_handle) { g_host->quit = 1; }
