/*
 * Turns UTC seconds into local calendar fields using a table of zone offsets built beforehand. The
 * table is ascending, its first entry reaches back without limit, and its count is set last, which
 * marks it ready. Until then conversions use offset 0.
 */
#include "platform/fault_dates.h"

namespace {

struct zone_change {
    int64_t from;  // first second with this offset
    int32_t offset;
};

constexpr int k_max_zone_changes = 600;
constexpr int64_t k_zone_table_start = 315532800;  // 1980-01-01, the oldest file date shown
// A change undone within one step goes unnoticed.
constexpr int64_t k_zone_scan_step = 7 * 86400;
constexpr int64_t k_zone_scan_beyond_now = 366 * 86400;
// About 34,800 years, which keeps the sums and the int year from overflowing.
constexpr int64_t k_date_limit = int64_t(1) << 40;  // far beyond any calendar in use

zone_change g_zone[k_max_zone_changes];
int g_zone_count;

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void civil_from_days(int64_t days, int* year, int* month, int* day)
{
    // Counts from 0000-03-01, so a leap day ends its year. Day 0 gives era 4, yoe 369, doy 306 and
    // mp 10: 1970-01-01.
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int>(yoe + era * 400 + (m <= 2));
    *month = static_cast<int>(m);
    *day = static_cast<int>(d);
}

}  // namespace

void fault_zone_prepare(fault_zone_offset_at offset_at, int64_t now)
{
    if (g_zone_count) return;
    const int64_t end = now + k_zone_scan_beyond_now;
    int32_t offset = offset_at(k_zone_table_start);
    g_zone[0] = {INT64_MIN, offset};
    int count = 1;
    int64_t t = k_zone_table_start;
    while (t < end && count < k_max_zone_changes) {
        const int64_t next = t + k_zone_scan_step;
        if (offset_at(next) == offset) {
            t = next;
            continue;
        }
        // Halving a week takes at most 20 queries to reach the exact second.
        int64_t before = t, after = next;  // the change lies in (before, after]
        while (after - before > 1) {
            const int64_t mid = before + (after - before) / 2;
            if (offset_at(mid) == offset) before = mid;
            else after = mid;
        }
        offset = offset_at(after);
        g_zone[count++] = {after, offset};
        t = after;
    }
    g_zone_count = count;
}

bool fault_zone_ready() { return g_zone_count != 0; }

bool fault_zone_local_date(int64_t utc_seconds, fault_date* out)
{
    if (utc_seconds < -k_date_limit || utc_seconds > k_date_limit) return false;
    int32_t offset = 0;
    // The last entry not later than the moment wins.
    for (int i = 0; i < g_zone_count && g_zone[i].from <= utc_seconds; ++i) offset = g_zone[i].offset;
    const int64_t local = utc_seconds + offset;
    int64_t days = local / 86400;
    int64_t rest = local % 86400;
    // Division truncates towards zero: local second -1 becomes day -1, second 86399, or 1969-12-31
    // 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    civil_from_days(days, &out->year, &out->month, &out->day);
    out->hour = static_cast<int>(rest / 3600);
    out->minute = static_cast<int>(rest / 60 % 60);
    out->second = static_cast<int>(rest % 60);
    return true;
}
