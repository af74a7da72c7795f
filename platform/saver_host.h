// The desktop's screen-saver machinery, as far as the program deals with it:
// making the program the saver the desktop starts when the user is away.
#pragma once

#include <cstddef>

// Makes the program at `program_path` the desktop's screen saver. `message` gets
// a sentence for the user: what was changed, or why nothing was; "" where the
// caller's own failure box says all there is to say (Windows).
bool saver_host_install(const char* program_path, char* message, std::size_t size);
