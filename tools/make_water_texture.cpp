// make_water_texture: writes the 256 x 256 RGB water texture that the sphere warp
// samples around its centre. A web of caustic light over blue-green water,
// brightest in the middle, scaled so that its average colour is the water's
// (red 17, green 100, blue 129). Deterministic: the same file on every run.
//
//   build/tools/make_water_texture resources/water_texture.png
#include "tools/rgb_png.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int k_size = 256;
constexpr double k_pi = 3.14159265358979323846;
constexpr double k_target[3] = {17.0, 100.0, 129.0};

struct wave {
    double angle;      // direction of travel, radians
    double frequency;  // cycles across the texture
    double phase;
};

// Few enough waves that the caustic lines stay broad at 256 pixels.
constexpr wave k_waves[] = {
    {0.30, 5.0, 0.0}, {1.45, 6.0, 1.7}, {2.60, 5.5, 4.1}, {3.90, 7.0, 2.3}, {5.10, 6.5, 5.6},
};
constexpr int k_wave_count = sizeof k_waves / sizeof k_waves[0];

// The water's light at (u, v) in 0..1: a caustic web (1 on the bright lines)
// and how far it lies from the centre (0 there, 1 at the corners).
void water_light(double u, double v, double* caustic, double* distance)
{
    // A gentle warp of the plane makes the lines wander like a real surface.
    const double wu = u + 0.035 * std::sin(2 * k_pi * (2.0 * v + 0.25)) + 0.02 * std::sin(2 * k_pi * 5.0 * v);
    const double wv = v + 0.035 * std::sin(2 * k_pi * (2.0 * u + 0.60)) + 0.02 * std::sin(2 * k_pi * 4.0 * u);
    double sum = 0;
    for (const wave& w : k_waves) {
        const double along = wu * std::cos(w.angle) + wv * std::sin(w.angle);
        sum += std::cos(2 * k_pi * w.frequency * along + w.phase);
    }
    const double line = 1.0 - std::fabs(sum) / k_wave_count;
    *caustic = std::pow(line, 6.0);
    const double du = u - 0.5, dv = v - 0.5;
    *distance = std::sqrt(du * du + dv * dv) / std::sqrt(0.5);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_water_texture <output.png>\n");
        return 2;
    }

    // Colour in floating point first, then one scale per channel to hit the average.
    std::vector<double> light(k_size * k_size * 3);
    double sums[3] = {0, 0, 0};
    for (int y = 0; y < k_size; ++y) {
        for (int x = 0; x < k_size; ++x) {
            double caustic, distance;
            water_light((x + 0.5) / k_size, (y + 0.5) / k_size, &caustic, &distance);
            const double glow = 0.30 + 0.70 * (1.0 - distance * distance);
            // Deep water is blue; the lit lines lean to green and white.
            const double base[3] = {0.10, 0.75, 1.00};
            const double lit[3] = {0.55, 1.00, 0.95};
            for (int c = 0; c < 3; ++c) {
                const double value = glow * (base[c] * (0.55 + 0.25 * caustic) + lit[c] * 0.45 * caustic);
                light[(y * k_size + x) * 3 + c] = value;
                sums[c] += value;
            }
        }
    }

    std::vector<png_byte> pixels(k_size * k_size * 3);
    for (int c = 0; c < 3; ++c) {
        const double scale = k_target[c] / (sums[c] / (k_size * k_size));
        for (int i = 0; i < k_size * k_size; ++i) {
            const double v = light[i * 3 + c] * scale;
            pixels[i * 3 + c] = static_cast<png_byte>(v >= 255.0 ? 255 : std::lround(v));
        }
    }

    if (!write_rgb_png(argv[1], k_size, k_size, pixels)) {
        std::fprintf(stderr, "make_water_texture: cannot write %s\n", argv[1]);
        return 1;
    }

    long totals[3] = {0, 0, 0};
    for (int i = 0; i < k_size * k_size; ++i)
        for (int c = 0; c < 3; ++c) totals[c] += pixels[i * 3 + c];
    std::printf("%s: %d x %d, average red %.1f green %.1f blue %.1f\n", argv[1], k_size, k_size,
                totals[0] / double(k_size * k_size), totals[1] / double(k_size * k_size),
                totals[2] / double(k_size * k_size));
    return 0;
}
