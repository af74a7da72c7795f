// make_banner: writes the 300 x 42 RGB banner of the configuration dialog: the
// program's name in white over deep water with a few bands of light. The letters
// are Liberation Sans Bold (found through fontconfig), rendered with FreeType.
// Deterministic for a given font file.
//
//   build/tools/make_banner resources/banner.png
#include "tools/rgb_png.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int k_width = 300;
constexpr int k_height = 42;
constexpr double k_pi = 3.14159265358979323846;
constexpr const char* k_title = "Wavelume";
constexpr int k_title_pixels = 28;
constexpr int k_title_left = 58;

struct rgb {
    double r, g, b;
};

// Deep blue on the left to sea green on the right, lighter near the top, with
// soft diagonal bands of light like the surface of a pool.
rgb water(int x, int y)
{
    const double u = x / double(k_width - 1);
    const double v = y / double(k_height - 1);
    rgb c{10 + 20 * u, 40 + 80 * u, 90 + 50 * u};
    const double lift = 1.0 - 0.35 * v;
    double band = 0;
    band += std::sin(2 * k_pi * (3.0 * u + 0.6 * v)) * 0.5 + 0.5;
    band *= std::sin(2 * k_pi * (5.0 * u - 0.9 * v + 0.3)) * 0.5 + 0.5;
    const double light = 55 * std::pow(band, 3.0);
    c.r = c.r * lift + light * 0.6;
    c.g = c.g * lift + light;
    c.b = c.b * lift + light;
    return c;
}

std::string font_file()
{
    std::string path;
    if (!FcInit()) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("Liberation Sans:bold"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcChar8* file = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) path = reinterpret_cast<char*>(file);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return path;
}

// Coverage of the title, 0..1 per pixel, baseline placed to centre the capitals.
bool render_title(std::vector<double>* coverage)
{
    const std::string file = font_file();
    FT_Library library;
    if (file.empty() || FT_Init_FreeType(&library)) return false;
    FT_Face face;
    if (FT_New_Face(library, file.c_str(), 0, &face)) {
        FT_Done_FreeType(library);
        return false;
    }
    FT_Set_Pixel_Sizes(face, 0, k_title_pixels);
    const int cap_height = static_cast<int>(k_title_pixels * 0.72);
    const int baseline = (k_height + cap_height) / 2;
    int pen = k_title_left;
    coverage->assign(k_width * k_height, 0.0);
    for (const char* p = k_title; *p; ++p) {
        if (FT_Load_Char(face, static_cast<unsigned char>(*p), FT_LOAD_RENDER)) continue;
        const FT_GlyphSlot g = face->glyph;
        for (unsigned row = 0; row < g->bitmap.rows; ++row)
            for (unsigned col = 0; col < g->bitmap.width; ++col) {
                const int x = pen + g->bitmap_left + static_cast<int>(col);
                const int y = baseline - g->bitmap_top + static_cast<int>(row);
                if (x < 0 || y < 0 || x >= k_width || y >= k_height) continue;
                const double a = g->bitmap.buffer[row * g->bitmap.pitch + col] / 255.0;
                double& c = (*coverage)[y * k_width + x];
                c = c + a - c * a;
            }
        pen += static_cast<int>(g->advance.x >> 6) + 1;
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return true;
}

// A small wave mark left of the title: three crests in white.
double mark(int x, int y)
{
    double best = 0;
    for (int k = 0; k < 3; ++k) {
        const double cy = 14 + 7 * k;
        const double wave = cy + 3.0 * std::sin(2 * k_pi * (x - 14) / 22.0);
        if (x < 14 || x > 46) continue;
        const double d = std::fabs(y - wave);
        const double a = d < 1.2 ? 1.0 : d < 2.2 ? 2.2 - d : 0.0;
        if (a > best) best = a;
    }
    return best;
}

unsigned char clamp_byte(double v) { return static_cast<unsigned char>(v <= 0 ? 0 : v >= 255 ? 255 : std::lround(v)); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <banner.png>\n", argv[0]);
        return 2;
    }
    std::vector<double> title;
    if (!render_title(&title)) {
        std::fprintf(stderr, "make_banner: no Liberation Sans Bold\n");
        return 1;
    }
    std::vector<png_byte> pixels(k_width * k_height * 3);
    for (int y = 0; y < k_height; ++y)
        for (int x = 0; x < k_width; ++x) {
            rgb c = water(x, y);
            // A soft shadow under the letters, then the letters and the mark.
            const double shadow = (x >= 2 && y >= 2) ? title[(y - 2) * k_width + (x - 2)] : 0.0;
            c.r *= 1 - 0.5 * shadow;
            c.g *= 1 - 0.5 * shadow;
            c.b *= 1 - 0.5 * shadow;
            const double a = std::fmax(title[y * k_width + x], mark(x, y));
            c.r = c.r * (1 - a) + 255 * a;
            c.g = c.g * (1 - a) + 255 * a;
            c.b = c.b * (1 - a) + 255 * a;
            png_byte* p = &pixels[(y * k_width + x) * 3];
            p[0] = clamp_byte(c.r);
            p[1] = clamp_byte(c.g);
            p[2] = clamp_byte(c.b);
        }

    if (!write_rgb_png(argv[1], k_width, k_height, pixels)) {
        std::fprintf(stderr, "make_banner: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
