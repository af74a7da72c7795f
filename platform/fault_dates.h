// Local dates for the crash guard: the zone's offsets are gathered into a table
// while it is safe to ask the system (when the guard begins), so that converting a
// moment inside a fault takes no lock, reads no file and allocates nothing.
// Shared by the platforms' fault pieces.
#pragma once

#include "platform/fault.h"

#include <cstdint>

// The offset east of UTC, in seconds, that local time had at a moment.
typedef int32_t (*fault_zone_offset_at)(int64_t utc_seconds);

// Fills the table from 1980 to a year past `now`, finding each change of offset.
void fault_zone_prepare(fault_zone_offset_at offset_at, int64_t now);
bool fault_zone_ready();

// The calendar time of a moment after the table's offsets; false when the moment
// is out of range.
bool fault_zone_local_date(int64_t utc_seconds, fault_date* out);
