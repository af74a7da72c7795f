#include "host/input.h"

#include "host/host_settings.h"

void input_frame_start() {}
void input_poll() {}
void input_free(input_state*) {}
