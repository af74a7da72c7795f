// make_path_pictures: draws the twelve 32 x 32 pictures that stand beside the
// style editor's path check boxes, one per disturbance path, and writes them as
// <folder>/path_<keyword>.png (8-bit RGB). Each picture is a coverage function
// sampled 8 x 8 times per pixel, so the small shapes keep smooth edges.
// Deterministic: the same files on every run.
//
//   build/tools/make_path_pictures resources
#include "config/fluid_style.h"
#include "tools/rgb_png.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int k_size = 32;
constexpr int k_samples = 8;  // per pixel along each axis
constexpr double k_pi = 3.14159265358979323846;

// Ink on paper; the whirlpool is the one drawn white on black.
constexpr double k_paper[3] = {255, 255, 255};
constexpr double k_ink[3] = {24, 60, 140};
constexpr double k_night[3] = {0, 0, 0};

struct point {
    double x, y;
};

double segment_distance(point p, point a, point b)
{
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    double t = length2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / length2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
    return std::sqrt(ex * ex + ey * ey);
}

// A curve given as a polyline, stroked with a width that may vary along it.
struct stroke {
    std::vector<point> points;
    std::vector<double> widths;  // full width at each point
};

bool inside_stroke(const stroke& s, point p)
{
    for (std::size_t i = 1; i < s.points.size(); ++i) {
        const double half = 0.5 * 0.5 * (s.widths[i - 1] + s.widths[i]);
        if (segment_distance(p, s.points[i - 1], s.points[i]) <= half) return true;
    }
    return false;
}

stroke curve(int steps, double width_start, double width_end, point (*at)(double t))
{
    stroke s;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        s.points.push_back(at(t));
        s.widths.push_back(width_start + (width_end - width_start) * t);
    }
    return s;
}

bool inside_ring(point p, point centre, double radius, double width)
{
    const double d = std::hypot(p.x - centre.x, p.y - centre.y);
    return std::fabs(d - radius) <= width * 0.5;
}

bool inside_disc(point p, point centre, double radius)
{
    return std::hypot(p.x - centre.x, p.y - centre.y) <= radius;
}

// A drop falling downwards: round at the bottom, pointed at the top.
bool inside_drop(point p, point centre, double radius, double height)
{
    if (inside_disc(p, centre, radius)) return true;
    const double top = centre.y - height;
    if (p.y < top || p.y > centre.y) return false;
    const double half_width = radius * (p.y - top) / height;
    return std::fabs(p.x - centre.x) <= half_width;
}

// A filled triangle pointing along `heading` (radians, y down), tip at `tip`.
bool inside_arrowhead(point p, point tip, double heading, double length, double width)
{
    // Into the arrowhead's own frame: u back from the tip, v across.
    const double c = std::cos(heading), s = std::sin(heading);
    const double rx = p.x - tip.x, ry = p.y - tip.y;
    const double u = -(rx * c + ry * s);
    const double v = -rx * s + ry * c;
    if (u < 0 || u > length) return false;
    // A notch at the back makes it read as an arrowhead rather than a wedge.
    const double notch = 0.35 * length * (1.0 - std::fabs(v) / (0.5 * width));
    if (u > length - notch) return false;
    return std::fabs(v) <= 0.5 * width * u / length;
}

// ---------------------------------------------------------------------------
// The twelve pictures, in sprite kind order. Each says whether a point of the
// 32 x 32 square (pixel centres at half units) is ink.

bool cross(point p)
{
    static const stroke a = {{{6, 6}, {26, 26}}, {5.5, 5.5}};
    static const stroke b = {{{26, 6}, {6, 26}}, {5.5, 5.5}};
    return inside_stroke(a, p) || inside_stroke(b, p);
}

bool flock(point p)
{
    // Five arrowheads in a loose vee, all flying to the upper right.
    static const point tips[] = {{28, 4}, {18, 6}, {26, 14}, {12, 15}, {20, 23}};
    const double heading = -k_pi / 4;
    for (const point& t : tips)
        if (inside_arrowhead(p, t, heading, 10.0, 8.5)) return true;
    return false;
}

point spiral_at(double t)
{
    const double angle = t * 3.0 * 2 * k_pi;
    const double radius = 1.0 + 13.0 * t;
    return {16 + radius * std::cos(angle), 16 + radius * std::sin(angle)};
}

bool spiral(point p)
{
    static const stroke s = curve(400, 2.0, 2.0, spiral_at);
    return inside_stroke(s, p);
}

bool bubble(point p)
{
    struct ring {
        point centre;
        double radius;
    };
    static const ring rings[] = {{{11, 11}, 7.0}, {{23, 10}, 4.5}, {{21, 23}, 6.0}, {{8, 25}, 3.5}};
    for (const ring& r : rings)
        if (inside_ring(p, r.centre, r.radius, 1.8)) return true;
    return false;
}

bool matrix(point p)
{
    return inside_drop(p, {7, 11}, 3.2, 8.0) || inside_drop(p, {16, 25}, 3.2, 8.0) ||
           inside_drop(p, {25, 17}, 3.2, 8.0);
}

bool vert_line(point p) { return p.x >= 13 && p.x <= 19 && p.y >= 3 && p.y <= 29; }

bool horz_line(point p) { return p.y >= 13 && p.y <= 19 && p.x >= 3 && p.x <= 29; }

point vert_sine_at(double t) { return {16 + 8.0 * std::sin(t * 2.5 * 2 * k_pi), 3 + 26 * t}; }

point horz_sine_at(double t) { return {3 + 26 * t, 16 - 8.0 * std::sin(t * 2.5 * 2 * k_pi)}; }

bool vert_sine(point p)
{
    static const stroke s = curve(300, 2.6, 2.6, vert_sine_at);
    return inside_stroke(s, p);
}

bool horz_sine(point p)
{
    static const stroke s = curve(300, 2.6, 2.6, horz_sine_at);
    return inside_stroke(s, p);
}

point figure8_at(double t)
{
    const double a = t * 2 * k_pi;
    return {16 + 9.0 * std::sin(2 * a), 16 - 13.0 * std::sin(a)};
}

bool figure8(point p)
{
    static const stroke s = curve(400, 2.6, 2.6, figure8_at);
    return inside_stroke(s, p);
}

// Two arms winding into the middle, thinning as they go.
point whirl_arm(double t, double offset)
{
    const double angle = offset + t * 2.2 * 2 * k_pi;
    const double radius = 14.5 * std::pow(1.0 - t, 1.3);
    return {16 + radius * std::cos(angle), 16 + radius * std::sin(angle)};
}
point whirl_first(double t) { return whirl_arm(t, 0.0); }
point whirl_second(double t) { return whirl_arm(t, k_pi); }

bool whirlpool(point p)
{
    static const stroke a = curve(400, 3.4, 0.8, whirl_first);
    static const stroke b = curve(400, 3.4, 0.8, whirl_second);
    return inside_stroke(a, p) || inside_stroke(b, p) || inside_disc(p, {16, 16}, 1.5);
}

bool explosions(point p)
{
    // Dots scattered by a fixed generator, thicker towards the middle.
    struct dot {
        point centre;
        double radius;
    };
    static const std::vector<dot> dots = [] {
        std::vector<dot> out;
        unsigned state = 12345u;
        auto next = [&state] {
            state = state * 1103515245u + 12345u;
            return ((state >> 8) & 0xffff) / 65536.0;
        };
        while (out.size() < 34) {
            const double angle = next() * 2 * k_pi;
            const double distance = 13.5 * std::sqrt(next());
            const dot d = {{16 + distance * std::cos(angle), 16 + distance * std::sin(angle)},
                           distance < 6 ? 1.6 : 1.1};
            bool apart = true;
            for (const dot& o : out)
                if (std::hypot(o.centre.x - d.centre.x, o.centre.y - d.centre.y) < o.radius + d.radius + 1.0)
                    apart = false;
            if (apart) out.push_back(d);
        }
        return out;
    }();
    for (const dot& d : dots)
        if (inside_disc(p, d.centre, d.radius)) return true;
    return false;
}

typedef bool (*shape)(point p);
constexpr shape k_shapes[k_sprite_kinds] = {cross,    flock,     spiral,    bubble,  matrix,    vert_line,
                                            horz_line, vert_sine, horz_sine, figure8, whirlpool, explosions};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_path_pictures <folder>\n");
        return 2;
    }
    for (int kind = 0; kind < k_sprite_kinds; ++kind) {
        const bool inverted = kind == sprite_whirlpool;
        const double* background = inverted ? k_night : k_paper;
        const double* foreground = inverted ? k_paper : k_ink;
        std::vector<png_byte> pixels(k_size * k_size * 3);
        int inked = 0;
        for (int y = 0; y < k_size; ++y) {
            for (int x = 0; x < k_size; ++x) {
                int hits = 0;
                for (int sy = 0; sy < k_samples; ++sy)
                    for (int sx = 0; sx < k_samples; ++sx)
                        hits += k_shapes[kind]({x + (sx + 0.5) / k_samples, y + (sy + 0.5) / k_samples});
                const double cover = double(hits) / (k_samples * k_samples);
                if (cover >= 0.5) ++inked;
                for (int c = 0; c < 3; ++c)
                    pixels[(y * k_size + x) * 3 + c] =
                        static_cast<png_byte>(std::lround(background[c] + (foreground[c] - background[c]) * cover));
            }
        }
        const std::string path = std::string(argv[1]) + "/path_" + k_sprite_keywords[kind] + ".png";
        if (!write_rgb_png(path.c_str(), k_size, k_size, pixels)) {
            std::fprintf(stderr, "make_path_pictures: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s: %d x %d, %d of %d pixels inked\n", path.c_str(), k_size, k_size, inked, k_size * k_size);
    }
    return 0;
}
