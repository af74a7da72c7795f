// The program's cursor and icon, drawn here rather than shipped: the cursor is
// nothing at all, the icon a little photograph with a wave running through it.
#include "platform/window.h"

#include <cmath>
#include <cstring>

namespace {

constexpr int k_size = k_resource_picture_size;

uint32_t argb(int r, int g, int b) { return 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b); }

int mix(int a, int b, float t) { return static_cast<int>(a + (b - a) * t + 0.5f); }

// A print with a pale border and rounded corners: a sky fading to the horizon
// over dark water whose crest is a white sine line.
void draw_icon(uint32_t* pixels)
{
    const float radius = 4.0f;
    for (int y = 0; y < k_size; ++y)
        for (int x = 0; x < k_size; ++x) {
            uint32_t& p = pixels[y * k_size + x];
            p = 0;
            // Rounded square from 1 to 30.
            const float cx = x < 5 ? 5.0f : x > 26 ? 26.0f : float(x);
            const float cy = y < 5 ? 5.0f : y > 26 ? 26.0f : float(y);
            const float dx = float(x) - cx, dy = float(y) - cy;
            if (x < 1 || x > 30 || y < 1 || y > 30 || dx * dx + dy * dy > radius * radius) continue;
            if (x < 3 || x > 28 || y < 3 || y > 28) {
                p = argb(236, 232, 224);
                continue;
            }
            const float crest = 17.0f + 2.5f * std::sin(float(x) * 0.55f);
            if (std::fabs(float(y) - crest) < 0.8f) p = argb(250, 252, 255);
            else if (float(y) < crest) {
                const float t = float(y - 3) / 14.0f;
                p = argb(mix(28, 150, t), mix(70, 200, t), mix(160, 240, t));
            } else {
                const float t = (float(y) - crest) / 12.0f;
                p = argb(mix(30, 8, t), mix(120, 40, t), mix(170, 90, t));
            }
        }
}

}  // namespace

bool window_resource_picture(int32_t resource_id, uint32_t* pixels, int capacity)
{
    if (capacity < k_size * k_size) return false;
    switch (resource_id) {
    case resource_transparent_cursor: std::memset(pixels, 0, sizeof(uint32_t) * k_size * k_size); return true;
    case resource_program_icon: draw_icon(pixels); return true;
    default: return false;
    }
}
