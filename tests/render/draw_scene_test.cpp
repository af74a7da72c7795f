// The CPU side of the drawing on hand-made scenes: texture coordinates by warp,
// colours by colour mode (satin against a straightforward gather), the opacity
// byte and the hue conversion.
#include "render/draw_frame.h"

#include "config/fluid_style.h"
#include "diagnostics/console_log.h"
#include "host/fast_sqrt.h"
#include "host/host_settings.h"
#include "host/scratch_stack.h"
#include "render/draw_scene_parts.h"
#include "tests/render/draw_fixtures.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace {

// The hue circle closes at 359, not 360, so 359 gives the same red as 0. Hue 720 comes down to 720
// - 2 * 359 = 2, and its green is 2 / 60 of 255 = 8.5, cut to 8. Bytes are truncated, not rounded
// (hue 30 gives 127 from 127.5), and a value above 1 counts as 1.
TEST(HueColour, SectorsWrapAt359AndValueIsCapped)
{
    const struct {
        float hue, value;
        bgr want;
    } cases[] = {
        {0, 1, {255, 0, 0}},      {120, 1, {0, 255, 0}},   {240, 1, {0, 0, 255}},  {359, 1, {255, 0, 0}},
        {60, 1, {255, 255, 0}},   {30, 1, {255, 127, 0}},  {300, 1, {255, 0, 255}}, {330, 1, {255, 0, 127}},
        {180, 0.5f, {0, 127, 127}}, {120, 2.0f, {0, 255, 0}}, {720, 1, {255, 8, 0}},
    };
    for (const auto& c : cases) {
        uint8_t rgb[3] = {1, 2, 3};
        hue_colour(rgb, c.hue, c.value);
        EXPECT_EQ((bgr{rgb[0], rgb[1], rgb[2]}), c.want) << "hue " << c.hue << " value " << c.value;
    }
    // A hue without a sector must leave the three bytes as they were. The start values 1, 2, 3
    // make that visible, and the lane tests below use the same trick to find the cells that keep
    // their colour.
    for (float hue : {-100.0f, std::nanf("")}) {
        uint8_t rgb[3] = {1, 2, 3};
        hue_colour(rgb, hue, 1);
        EXPECT_EQ((bgr{rgb[0], rgb[1], rgb[2]}), (bgr{1, 2, 3})) << "no sector for hue " << hue;
    }
}

// The dye gradient by the definition, neighbours clamped into the grid.
struct slope {
    // The cell minus the mean of two neighbours, so a positive value means that the dye falls to
    // the right (sx) or downwards (sy).
    float sx, sy;
};
// On the last column c1 is c, so R becomes P and DR becomes D; on the last row D becomes P and DR
// becomes R. In the bottom-right corner all four are the same cell and both slopes are zero. For P
// = 5 with the three neighbours at 0, both slopes are 5.
slope slope_at(test_scene& s, int r, int c)
{
    const int r1 = std::min(r + 1, s.rows - 1), c1 = std::min(c + 1, s.cols - 1);
    const float P = s.rho(r, c), R = s.rho(r, c1), D = s.rho(r1, c), DR = s.rho(r1, c1);
    return slope{P - 0.5f * (R + DR), P - 0.5f * (D + DR)};
}

// The c * c term makes the step between neighbours change from column to column, so a slope taken
// from the wrong cell gives a different number. The dye also goes below zero, and since the
// density colour is hue 5 * rho the sweep meets negative hues too: row 0, column 7 is about -26,
// which is hue -132.
void fill_bumpy_dye(test_scene& s)
{
    for (int r = 0; r < s.rows; ++r)
        for (int c = 0; c < s.cols; ++c) s.rho(r, c) = 40.0f * std::sin(r * 0.9f + c * c * 0.37f) + 3.0f * r;
}

TEST(DrawSceneWarp, EveryWarpWritesItsCoordinates)
{
    const int rows = 4, cols = 5;
    for (int warp : {imagewarp_none, imagewarp_soup, imagewarp_reflective, imagewarp_refractive, imagewarp_sphere,
                     imagewarp_white, imagewarp_mush}) {
        test_scene s(rows, cols, warp, color_rgb);
        fill_bumpy_dye(s);
        // Only this warp reads its coordinates from channels. The dye is arrays[0], so the first
        // two channels added are arrays[1] and arrays[2]; opposite signs and different factors
        // show up u and v being swapped.
        if (warp == imagewarp_soup) {
            s.scene.style.warp_channel_u = s.add_channel();
            s.scene.style.warp_channel_v = s.add_channel();
            for (int i = 0; i < rows * cols; ++i) {
                s.arrays[1][i] = 0.01f * i;
                s.arrays[2][i] = -0.02f * i;
            }
        }
        write_texture_coords(&s.scene);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                const mesh_vertex& m = s.at(r, c);
                const slope g = slope_at(s, r, c);
                const int i = r * cols + c;
                float tu = -7, tv = -7;  // not written
                // The expected values are worked out from the definition of each warp and not from
                // the drawing code. The two warps that reach default must leave the coordinates at
                // the -7 the scene starts with, so a stray write fails the test as well.
                switch (warp) {
                case imagewarp_none: tu = m.rest_tu, tv = m.rest_tv; break;
                case imagewarp_soup: tu = s.arrays[1][i], tv = s.arrays[2][i]; break;
                case imagewarp_reflective: tu = m.rest_tu + 0.003f * g.sx, tv = m.rest_tv + 0.003f * g.sy; break;
                case imagewarp_refractive: tu = m.rest_tu - 0.003f * g.sx, tv = m.rest_tv - 0.003f * g.sy; break;
                // The sphere ignores the rest position: it looks up around the picture's centre at
                // 0.5 with twice the slope factor of the two mirror warps.
                case imagewarp_sphere: tu = 0.5f + 0.006f * g.sx, tv = 0.5f + 0.006f * g.sy; break;
                default: break;
                }
                EXPECT_FLOAT_EQ(m.tu, tu) << "warp " << warp << " cell " << r << "," << c;
                EXPECT_FLOAT_EQ(m.tv, tv) << "warp " << warp << " cell " << r << "," << c;
            }
    }
}

TEST(DrawSceneWarp, ReflectiveAndRefractiveMirrorEachOtherAndTheCornerIsFlat)
{
    test_scene reflect(3, 3, imagewarp_reflective, color_rgb), refract(3, 3, imagewarp_refractive, color_rgb);
    // Row by row: 5 0 0, then 0 0 9, then 1 2 30. Cell 0 has P = 5 and neighbours of 0, so its
    // slope is 5 both ways and reflection moves it by 0.003 * 5 = 0.015.
    const float dye[9] = {5, 0, 0, 0, 0, 9, 1, 2, 30};
    std::copy(dye, dye + 9, reflect.arrays[0].begin());
    std::copy(dye, dye + 9, refract.arrays[0].begin());
    write_texture_coords(&reflect.scene);
    write_texture_coords(&refract.scene);
    for (int i = 0; i < 9; ++i) {
        const mesh_vertex &a = reflect.vertices[i], &b = refract.vertices[i];
        // The offsets are recovered by subtracting the rest position from a rounded float sum, so
        // the two warps agree only to about the last digit and a small tolerance is needed.
        EXPECT_NEAR(a.tu - a.rest_tu, -(b.tu - b.rest_tu), 1e-6) << i;
        EXPECT_NEAR(a.tv - a.rest_tv, -(b.tv - b.rest_tv), 1e-6) << i;
    }
    EXPECT_GT(reflect.vertices[0].tu, reflect.vertices[0].rest_tu) << "dye falling to the right";
    // Bottom-right: every neighbour is the cell itself.
    EXPECT_EQ(reflect.vertices[8].tu, reflect.vertices[8].rest_tu);
    EXPECT_EQ(reflect.vertices[8].tv, reflect.vertices[8].rest_tv);
    // Right edge (row 1): R is the cell and DR is D, so gx = 0.003 * (9 - (9 + 30) / 2).
    EXPECT_NEAR(reflect.vertices[5].tu - reflect.vertices[5].rest_tu, 0.003f * (9 - 19.5f), 1e-6);
    // Bottom edge (column 0): D is the cell and DR is R, so gy = 0.003 * (1 - (1 + 2) / 2).
    EXPECT_NEAR(reflect.vertices[6].tv - reflect.vertices[6].rest_tv, 0.003f * (1 - 1.5f), 1e-6);
}

TEST(DrawSceneColour, HighlightsShadeBySlopeAndWrapTheirLight)
{
    // On flat dye a and b are 0 and L is sqrt(0.04) = 0.2, so the shade is 127 * (1 + 0.2 / 0.2) =
    // 254. The white warp halves the shade, giving 127. The light is proportional to a + b and
    // stays 0.
    for (int warp : {imagewarp_reflective, imagewarp_white}) {
        test_scene s(3, 4, warp, color_highlights);
        write_vertex_colours(&s.scene);
        const int flat = warp == imagewarp_white ? 127 : 254;
        for (const mesh_vertex& m : s.vertices) {
            EXPECT_EQ(bytes_of(m.diffuse), (bgr{flat, flat, flat})) << "flat dye, warp " << warp;
            EXPECT_EQ(bytes_of(m.specular), (bgr{0, 0, 0}));
            // The scene starts with 0x5A in each diffuse byte and 0xA5 in each specular byte.
            // Finding these alphas again shows that the colour pass wrote three bytes of the word
            // and kept the fourth.
            EXPECT_EQ(alpha_of(m.diffuse), 0x5A) << "alpha is the opacity pass's";
            EXPECT_EQ(alpha_of(m.specular), 0xA5);
        }
    }
    // Rising to the right and downwards: a = -1, b = -0.5, L = sqrt(1.29), so shade
    // trunc(127 * (1 + 0.2 / L)) = 149 and light trunc(255 * 1.5 / L) = 336, which
    // wraps to 80. Falling that way: the same shade, no light.
    const struct {
        float left, right;
        bgr diffuse, specular;
    } cases[] = {{0, 1000, {149, 149, 149}, {80, 80, 80}}, {1000, 0, {149, 149, 149}, {0, 0, 0}}};
    for (const auto& c : cases) {
        test_scene s(2, 2, imagewarp_reflective, color_highlights);
        // Both rows get the same values, so the slope down the column comes only from the diagonal
        // neighbour: for 0 to 1000, sx = 0 - 1000 and sy = 0 - (0 + 1000) / 2 = -500, which the
        // factor 0.001 turns into a = -1 and b = -0.5.
        s.rho(0, 0) = s.rho(1, 0) = c.left;
        s.rho(0, 1) = s.rho(1, 1) = c.right;
        write_vertex_colours(&s.scene);
        EXPECT_EQ(bytes_of(s.at(0, 0).diffuse), c.diffuse) << c.left << " to " << c.right;
        EXPECT_EQ(bytes_of(s.at(0, 0).specular), c.specular) << c.left << " to " << c.right;
        EXPECT_EQ(bytes_of(s.at(1, 1).diffuse), (bgr{254, 254, 254})) << "the corner is flat";
    }
    test_scene steep(2, 2, imagewarp_reflective, color_highlights);
    // Here a and b are both 10000, so 0.2 / L is about 0.00001 and the shade is cut to 127. That
    // is the lower end of the shade's range, with 254 for flat dye as the upper end.
    steep.rho(0, 0) = 1e7f;
    write_vertex_colours(&steep.scene);
    EXPECT_EQ(bytes_of(steep.at(0, 0).diffuse).g, 127) << "steep slopes darken towards 127";
}

TEST(DrawSceneColour, DensityVelocityWheelAndRgb)
{
    // Density: hue 5 * rho.
    test_scene d(1, 4, imagewarp_none, color_density);
    // Times 5 these are the hues 0, 120, 240 and 359; the last one has already wrapped round to
    // red.
    const float rho[4] = {0, 24, 48, 71.8f};
    std::copy(rho, rho + 4, d.arrays[0].begin());
    write_vertex_colours(&d.scene);
    const bgr hues[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(bytes_of(d.vertices[i].diffuse), hues[i]) << "rho " << rho[i];
        EXPECT_EQ(bytes_of(d.vertices[i].specular), (bgr{0, 0, 0}));
    }

    // Velocity: m = 0.05 gives k = 0.5 and the hue of atan2(0.2, 0.1) + 180 = 243.4
    // degrees at half strength; a tenth of m shows no colour and dims to 242.
    test_scene v(1, 3, imagewarp_none, color_velocity);
    // Scaling both components by sqrt(0.1) scales m by 0.1, to 0.005. That lies below the 0.01
    // from which a hue is shown, but k is still 0.05, so the diffuse grey drops to 255 * 0.95 =
    // 242.
    const float tenth = std::sqrt(0.1f);
    v.u = {0.2f, 0.2f * tenth, 0};
    v.v = {0.1f, 0.1f * tenth, 0};
    // The grid holds raw pointers into u and v. Giving the vectors new contents may replace their
    // storage, so the pointers are taken again before the drawing reads them.
    v.grid.u = v.u.data();
    v.grid.v = v.v.data();
    write_vertex_colours(&v.scene);
    EXPECT_EQ(bytes_of(v.vertices[0].diffuse), (bgr{127, 127, 127}));
    EXPECT_EQ(bytes_of(v.vertices[0].specular), (bgr{7, 0, 127}));
    EXPECT_EQ(bytes_of(v.vertices[1].diffuse), (bgr{242, 242, 242}));
    EXPECT_EQ(bytes_of(v.vertices[1].specular), (bgr{0, 0, 0}));
    EXPECT_EQ(bytes_of(v.vertices[2].diffuse), (bgr{255, 255, 255}));

    // Wheel: the hue and density channels, grey diffuse.
    test_scene w(1, 2, imagewarp_none, color_wheel);
    w.scene.style.hue_channel = w.add_channel();
    w.scene.style.hue_density_channel = w.add_channel();
    w.arrays[1] = {120, 240};
    // The second channel is the value handed to the hue conversion: 0.5 halves the green to 127,
    // and 3 is capped so that the blue stays at 255.
    w.arrays[2] = {0.5f, 3};
    write_vertex_colours(&w.scene);
    EXPECT_EQ(bytes_of(w.vertices[0].specular), (bgr{0, 127, 0}));
    EXPECT_EQ(bytes_of(w.vertices[1].specular), (bgr{0, 0, 255}));
    EXPECT_EQ(bytes_of(w.vertices[0].diffuse), (bgr{128, 128, 128}));

    // Rgb: each component times 255, clamped; the specular colour is left alone.
    const struct {
        float c[3];
        // 0.5 * 255 = 127.5 is cut to 127, 2.0 is held at 255 and -1.0 at 0, so a component out of
        // range cannot wrap round to another byte.
        bgr want;
    } tints[] = {{{1.0f, 0.5f, 2.0f}, {255, 127, 255}}, {{0.2f, 0.0f, -1.0f}, {51, 0, 0}}};
    for (const auto& t : tints) {
        test_scene r(2, 2, imagewarp_none, color_rgb);
        std::copy(t.c, t.c + 3, r.scene.style.color_rgb);
        write_vertex_colours(&r.scene);
        for (const mesh_vertex& m : r.vertices) {
            EXPECT_EQ(bytes_of(m.diffuse), t.want);
            EXPECT_EQ(m.specular, 0xA5A5A5A5u);
        }
    }

    // Any other mode changes nothing.
    test_scene other(2, 2, imagewarp_none, 9);
    write_vertex_colours(&other.scene);
    EXPECT_EQ(other.vertices[0].diffuse, 0x5A5A5A5Au);
    EXPECT_EQ(other.vertices[0].specular, 0xA5A5A5A5u);
}

TEST(DrawSceneColour, OpacityBecomesTheDiffuseAlpha)
{
    // The alpha is opacity * 255 with the fraction dropped: 0.5 gives 127 and 0.10001 gives 25
    // from 25.5. The specular word is not part of this pass and keeps its 0xA5.
    const struct {
        float opacity;
        int alpha;
    } cases[] = {{1.0f, 255}, {0.5f, 127}, {0.10001f, 25}, {0.0f, 0}};
    for (const auto& c : cases) {
        test_scene s(2, 3, imagewarp_none, color_rgb);
        write_scene_vertices(&s.scene, c.opacity);
        for (const mesh_vertex& m : s.vertices) {
            EXPECT_EQ(alpha_of(m.diffuse), c.alpha) << c.opacity;
            EXPECT_EQ(alpha_of(m.specular), 0xA5) << c.opacity;
        }
    }
}

TEST(DrawSceneColour, AMeshThatDoesNotMatchItsGridIsLeftAlone)
{
    test_scene s(3, 3, imagewarp_reflective, color_highlights);
    // Nine cells but eight vertices: the sizes disagree, so neither colours nor coordinates may be
    // written. The checks look for the start values of both.
    s.scene.vertex_count = 8;
    write_scene_vertices(&s.scene, 1);
    EXPECT_EQ(s.vertices[0].diffuse, 0x5A5A5A5Au);
    EXPECT_EQ(s.vertices[0].tu, -7);
}

// The colour words of the vectorised modes, one, four and eight cells at a
// time, against the rules written out plainly.
uint32_t word_of(const uint8_t* rgb) { return rgb[0] | rgb[1] << 8 | rgb[2] << 16; }

// Cuts x to a whole number and keeps its lowest byte, so 336.9 becomes 336 and then 80, and -1
// becomes 255. Converting a float that does not fit in 64 bits is undefined in C++, hence the
// limits just inside 2^63. The comparison is negated as a whole because NaN fails both halves and
// must also return 0.
uint8_t low8(float x)
{
    if (!(x > -9.2e18f && x < 9.2e18f)) return 0;
    return static_cast<uint8_t>(static_cast<int64_t>(x));
}

// Runs words(lanes, ...) with 1, 4 and 8 lanes over `n` cells starting at
// every offset 0 .. 7 of the input, so each cell goes through every lane.
template <class Words, class Check>
void for_every_width(int32_t n, Words words, Check check)
{
    for (int lanes : {1, 4, 8}) {
        // When the machine cannot run a width, draw_lanes_available answers with another number
        // and that width is left out, so the test still passes there.
        if (draw_lanes_available(lanes) != lanes) continue;
        // The count shrinks as the offset grows, so each run ends at cell n - 1 and the remainder
        // after the last full group takes different lengths. The callbacks must add first to the
        // input and output pointers alike, or results land in the wrong cells.
        for (int32_t first = 0; first < 8 && first < n; ++first) words(lanes, first, n - first);
        check(lanes);
    }
}

TEST(DrawSceneLanes, VelocityWordsAreTheRuleAtEveryAngleAndWidth)
{
    const double k_pi = std::acos(-1.0);  // M_PI is POSIX's, not the C++ library's
    std::vector<float> u, v;
    // Angles in steps finer than the bytes' steps, at speeds below the
    // threshold, in between and past the cap.
    for (float speed : {0.05f, 0.12f, 0.3f, 1e6f})
        for (int a = 0; a < 20000; ++a) {
            // u takes the sine and v the cosine because the rule computes atan2(u, v), which gives
            // this angle back. One step is 360 / 20000 = 0.018 degrees, while a colour byte
            // changes about every 60 / 255 = 0.235 degrees. The 0.37 keeps the angles off the
            // exact quarter turns, which the odd list covers.
            const double angle = (a + 0.37) * (2 * k_pi / 20000) - k_pi;
            u.push_back(static_cast<float>(speed * std::sin(angle)));
            v.push_back(static_cast<float>(speed * std::cos(angle)));
        }
    // The bytes step where the hue is 60 (s + m / 255), and the hue wraps at
    // 359 (and meets itself at 0 and 360): walk u a float at a time across each
    // such angle, so that atan2 lands on both sides of it.
    std::vector<double> steps;
    for (int step = 0; step < 6 * 255; ++step) steps.push_back(60.0 * step / 255.0);
    for (double hue : {359.0, 360.0, 358.99999, 359.00001}) steps.push_back(hue);
    // Both speeds are above the threshold: 0.2 gives m = 0.04 and k = 0.4, and 0.9 gives m = 0.81,
    // which is capped to k = 1. The steps are thus seen at reduced and at full strength.
    for (float speed : {0.2f, 0.9f})
        for (const double hue : steps) {
            // The inverse of the rule's hue = angle * 57.29... + 180, so the rule should land on
            // the wanted hue, give or take rounding.
            const double angle = (hue - 180.0) / 57.29577951308232;
            float uu = static_cast<float>(speed * std::sin(angle));
            const float vv = static_cast<float>(speed * std::cos(angle));
            // Twelve floats back, then 24 forward, so the walk runs from 12 below to 11 above the
            // computed u while v stays fixed.
            for (int j = 0; j < 12; ++j) uu = std::nextafter(uu, -INFINITY);
            for (int j = 0; j < 24; ++j, uu = std::nextafter(uu, INFINITY)) {
                u.push_back(uu);
                v.push_back(vv);
            }
        }
    const float inf = INFINITY, nan = std::nanf("");
    // Signed zeros decide whether atan2 gives plus or minus half a turn, that is hue 360 or hue 0.
    // The pairs around 0.0707107 and 0.1 put m next to the 0.01 threshold, 3e19 overflows when
    // squared, and 1e-30 underflows to zero.
    const float odd[][2] = {{0, 0.2f},    {-0.0f, 0.2f}, {0, -0.2f},    {-0.0f, -0.2f}, {0.2f, 0},   {0.2f, -0.0f},
                            {-0.2f, 0},   {0.3f, 0.3f},  {-0.3f, 0.3f}, {1e-30f, 0.5f}, {0.5f, 1e-40f},
                            {inf, 1},     {1, -inf},     {inf, inf},    {nan, 1},       {1, nan},    {3e19f, 1},
                            {0.07f, 0.07f}, {0.0707107f, 0.0707107f}, {0.1f, 0}, {0, 0.1f}, {1e-20f, 1e-20f}};
    for (const auto& p : odd) {
        u.push_back(p[0]);
        v.push_back(p[1]);
    }
    const int32_t n = static_cast<int32_t>(u.size());
    std::vector<uint32_t> want_dim(n), want_hue(n);
    for (int32_t i = 0; i < n; ++i) {
        const float m = u[i] * u[i] + v[i] * v[i];
        uint8_t shine[3] = {0, 0, 0};
        // The comparison is strict, and a NaN m fails it, so such a cell gets no hue. k then
        // becomes NaN as well, because std::min returns its first argument when the comparison is
        // false, and low8 turns the result into 0.
        if (m > 0.01f) hue_colour(shine, std::atan2(u[i], v[i]) * 57.29577951308232f + 180.0f, 1.0f);
        const float k = 10.0f * std::min(m, 0.1f);
        for (uint8_t& c : shine) c = low8(c * k);
        want_hue[i] = word_of(shine);
        const uint8_t dim = low8(255.0f * (1.0f - k));
        // Multiplying by 0x010101 copies the byte into three places: 127 becomes 0x7F7F7F. The top
        // byte stays 0 because these words carry no alpha.
        want_dim[i] = dim * 0x010101u;
    }
    std::vector<uint32_t> dim(n), hue(n);
    for_every_width(
        n, [&](int lanes, int32_t first, int32_t count) {
            velocity_words(u.data() + first, v.data() + first, count, dim.data() + first, hue.data() + first, lanes);
        },
        [&](int lanes) {
            int wrong = 0;
            for (int32_t i = 0; i < n; ++i)
                if (dim[i] != want_dim[i] || hue[i] != want_hue[i]) {
                    EXPECT_LT(++wrong, 5) << lanes << " lanes, u " << u[i] << " v " << v[i] << ": " << std::hex
                                          << hue[i] << " for " << want_hue[i];
                }
            // A single wrong cell fails the test here; the expectation inside the loop starts to
            // fail, and to print the cell's inputs, from the fifth one on.
            EXPECT_EQ(wrong, 0) << lanes << " lanes";
        });
}

TEST(DrawSceneLanes, HueWordsAreHueColourForEveryHueValueAndWidth)
{
    std::vector<float> hue, value;
    const float values[] = {1.0f, 0.5f, 0.3f, 2.0f, 0.0f, -0.4f, -3.0f, 1e30f, -1e30f, std::nanf("")};
    // Hues from about -1500 to 1500 in tenths of a degree. The ten values take turns, with 15000
    // added to h so that the remainder is never negative, and each value comes round again once
    // per degree.
    for (int h = -15000; h <= 15000; ++h) {
        hue.push_back(h * 0.1f + 0.013f);
        value.push_back(values[(h + 15000) % 10]);
    }
    const float edges[] = {0.0f,    -0.0f,    359.0f, 358.99997f, 359.00003f, -359.0f, -358.99997f, 718.0f,
                           717.99994f, -718.0f, -60.0f, -59.999996f, -60.000004f, 60.0f, 299.99997f, 1e9f,
                           -1e9f,   INFINITY, -INFINITY, std::nanf("")};
    for (float e : edges)
        for (float val : values) {
            hue.push_back(e);
            value.push_back(val);
        }
    const int32_t n = static_cast<int32_t>(hue.size());
    for (const bool with_values : {false, true}) {
        // The scale is multiplied into the hue before the conversion; 5 is the factor of the
        // density colours. Without values a null pointer is passed, which must act like a value of
        // 1 for each cell.
        for (const float scale : {1.0f, 5.0f}) {
            std::vector<uint32_t> want(n), want_keep(n);
            for (int32_t i = 0; i < n; ++i) {
                uint8_t rgb[3] = {0x11, 0x22, 0x33};
                hue_colour(rgb, scale * hue[i], with_values ? value[i] : 1.0f);
                // Bytes still at their start values mean that the hue had no sector. The word is
                // then 0 and the mask keeps all 32 bits of the old colour; otherwise the mask
                // keeps only the alpha byte. Old colour AND mask, OR word, gives the new colour in
                // both cases.
                const bool kept = rgb[0] == 0x11 && rgb[1] == 0x22 && rgb[2] == 0x33;
                want[i] = kept ? 0 : word_of(rgb);
                want_keep[i] = kept ? 0xFFFFFFFFu : 0xFF000000u;
            }
            std::vector<uint32_t> word(n), keep(n);
            for_every_width(
                n, [&](int lanes, int32_t first, int32_t count) {
                    hue_words(hue.data() + first, scale, with_values ? value.data() + first : nullptr, count,
                              word.data() + first, keep.data() + first, lanes);
                },
                [&](int lanes) {
                    int wrong = 0;
                    for (int32_t i = 0; i < n; ++i)
                        if (word[i] != want[i] || keep[i] != want_keep[i]) {
                            EXPECT_LT(++wrong, 5) << lanes << " lanes, hue " << scale << " x " << hue[i] << " value "
                                                  << (with_values ? value[i] : 1.0f);
                        }
                    EXPECT_EQ(wrong, 0) << lanes << " lanes, scale " << scale << (with_values ? " with values" : "");
                });
        }
    }
}

TEST(DrawSceneLanes, HighlightWordsAreTheRuleForEverySlopeAndWidth)
{
    std::vector<float> sx, sy;
    for (int a = -300; a <= 300; ++a)
        for (int b = -40; b <= 40; ++b) {
            // The small cross terms, b * 0.01 and a * 0.2, keep the pairs off a regular grid, so a
            // + b takes many values on both sides of zero, where the light switches on.
            sx.push_back(a * 3.7f + b * 0.01f);
            sy.push_back(b * 11.3f - a * 0.2f);
        }
    const float odd[][2] = {{0, 0},      {1e7f, 0},        {-1e7f, -1e7f}, {3e19f, 1},       {1e30f, 1e30f},
                            {INFINITY, 0}, {0, -INFINITY}, {std::nanf(""), 0}, {-666.6667f, -333.3333f}};
    for (const auto& p : odd) {
        sx.push_back(p[0]);
        sy.push_back(p[1]);
    }
    const int32_t n = static_cast<int32_t>(sx.size());
    // Shift 1 is the halving of the shade under the white warp: the range 127 to 254 becomes 63 to
    // 127. The light is not shifted.
    for (int shift : {0, 1}) {
        std::vector<uint32_t> want_shade(n), want_light(n);
        for (int32_t i = 0; i < n; ++i) {
            const float a = 0.001f * sx[i], b = 0.001f * sy[i];
            const float L = fast_sqrt(a * a + b * b + 0.04f);
            const uint8_t shade = static_cast<uint8_t>(static_cast<int32_t>((1.0f + 0.2f / L) * 127.0f) >> shift);
            // With finite slopes (a + b) / L cannot exceed sqrt(2), so s stays below 361 and the
            // byte wraps at most once, as 336 does to 80.
            const float s = -255.0f * (a + b) / L;
            // What the processor's truncation gives: 0x80000000 from 2^31 up.
            const uint8_t light = s > 0.0f && s < 2147483648.0f ? static_cast<uint8_t>(static_cast<int32_t>(s)) : 0;
            want_shade[i] = shade * 0x010101u;
            want_light[i] = light * 0x010101u;
        }
        std::vector<uint32_t> shade(n), light(n);
        for_every_width(
            n, [&](int lanes, int32_t first, int32_t count) {
                highlights_words(sx.data() + first, sy.data() + first, count, shift, shade.data() + first,
                                 light.data() + first, lanes);
            },
            [&](int lanes) {
                int wrong = 0;
                for (int32_t i = 0; i < n; ++i)
                    if (shade[i] != want_shade[i] || light[i] != want_light[i]) {
                        EXPECT_LT(++wrong, 5) << lanes << " lanes, slope " << sx[i] << ", " << sy[i];
                    }
                EXPECT_EQ(wrong, 0) << lanes << " lanes, shift " << shift;
            });
    }
}

// The whole sweep, every colour mode under every warp, on rows that make full
// runs, groups of four and single vertices: each vertex against the rules.
TEST(DrawSceneSweep, EveryModeUnderEveryWarpFollowsTheRulesVertexByVertex)
{
    const int warps[] = {imagewarp_none,  imagewarp_soup,   imagewarp_reflective, imagewarp_refractive,
                         imagewarp_white, imagewarp_sphere, imagewarp_mush};
    const int colours[] = {color_highlights, color_density, color_velocity, color_wheel, color_rgb, 9};
    // Both widths leave a remainder after groups of eight: 13 is 8 + 4 + 1, and 70 is 64 + 4 + 2.
    const struct {
        int rows, cols;
    } sizes[] = {{5, 70}, {7, 13}};
    const float opacity = 0.7f;
    for (const auto& size : sizes)
        for (int colour : colours)
            for (int warp : warps) {
                test_scene s(size.rows, size.cols, warp, colour);
                const int n = size.rows * size.cols;
                fill_bumpy_dye(s);
                // One pair of channels serves as the soup warp's coordinates and as the wheel's
                // hue and value, so the scene is set up the same way for each combination.
                const int cu = s.add_channel(), cv = s.add_channel();
                s.scene.style.warp_channel_u = cu;
                s.scene.style.warp_channel_v = cv;
                s.scene.style.hue_channel = cu;
                s.scene.style.hue_density_channel = cv;
                s.scene.style.color_rgb[0] = 0.25f;
                s.scene.style.color_rgb[1] = 1.5f;
                s.scene.style.color_rgb[2] = 0.6f;
                for (int i = 0; i < n; ++i) {
                    // Hues between -1000 and 1400 include some without a sector, and values
                    // between -0.9 and 1.5 go below 0 and above the cap. The sum of the squared
                    // velocities can reach 0.18, so the 0.01 threshold and the 0.1 cap both lie
                    // within its range.
                    s.arrays[cu][i] = 1200.0f * std::sin(0.37f * i) + 200.0f;
                    s.arrays[cv][i] = 1.2f * std::cos(0.23f * i) + 0.3f;
                    s.u[i] = 0.3f * std::sin(0.11f * i * i);
                    s.v[i] = 0.3f * std::cos(0.07f * i);
                }
                write_scene_vertices(&s.scene, opacity);

                for (int r = 0; r < s.rows; ++r)
                    for (int c = 0; c < s.cols; ++c) {
                        const int i = r * s.cols + c;
                        const mesh_vertex& m = s.vertices[i];
                        const slope g = slope_at(s, r, c);
                        float tu = -7, tv = -7;
                        switch (warp) {
                        case imagewarp_none: tu = m.rest_tu, tv = m.rest_tv; break;
                        case imagewarp_soup: tu = s.arrays[cu][i], tv = s.arrays[cv][i]; break;
                        case imagewarp_reflective: tu = m.rest_tu + 0.003f * g.sx, tv = m.rest_tv + 0.003f * g.sy; break;
                        case imagewarp_refractive: tu = m.rest_tu - 0.003f * g.sx, tv = m.rest_tv - 0.003f * g.sy; break;
                        case imagewarp_sphere: tu = 0.5f + 0.006f * g.sx, tv = 0.5f + 0.006f * g.sy; break;
                        default: break;
                        }
                        // The expectation starts from the scene's own fill, so a mode that writes
                        // nothing, or a hue without a sector, needs no case of its own.
                        uint8_t diffuse[3] = {0x5A, 0x5A, 0x5A}, specular[3] = {0xA5, 0xA5, 0xA5};
                        switch (colour) {
                        case color_highlights: {
                            const float a = 0.001f * g.sx, b = 0.001f * g.sy;
                            const float L = fast_sqrt(a * a + b * b + 0.04f);
                            const int shade = static_cast<int>((1.0f + 0.2f / L) * 127.0f) >> (warp == imagewarp_white);
                            const float light = -255.0f * (a + b) / L;
                            diffuse[0] = diffuse[1] = diffuse[2] = static_cast<uint8_t>(shade);
                            specular[0] = specular[1] = specular[2] = light > 0 ? static_cast<uint8_t>(static_cast<int>(light)) : 0;
                            break;
                        }
                        case color_density:
                            hue_colour(diffuse, 5.0f * s.rho(r, c), 1.0f);
                            specular[0] = specular[1] = specular[2] = 0;
                            break;
                        case color_velocity: {
                            const float speed2 = s.u[i] * s.u[i] + s.v[i] * s.v[i];
                            specular[0] = specular[1] = specular[2] = 0;
                            if (speed2 > 0.01f) hue_colour(specular, std::atan2(s.u[i], s.v[i]) * 57.29577951308232f + 180.0f, 1.0f);
                            const float k = 10.0f * std::min(speed2, 0.1f);
                            for (uint8_t& b : specular) b = low8(b * k);
                            diffuse[0] = diffuse[1] = diffuse[2] = low8(255.0f * (1.0f - k));
                            break;
                        }
                        case color_wheel:
                            hue_colour(specular, s.arrays[cu][i], s.arrays[cv][i]);
                            diffuse[0] = diffuse[1] = diffuse[2] = 128;
                            break;
                        // From the tints set above: 0.25 * 255 = 63.75 is cut to 63, 1.5 is held
                        // at 255, and 0.6 gives 153.
                        case color_rgb: diffuse[0] = 63, diffuse[1] = 255, diffuse[2] = 153; break;
                        default: break;
                        }
                        const std::string where = "colour " + std::to_string(colour) + " warp " + std::to_string(warp) +
                                                  " cell " + std::to_string(r) + "," + std::to_string(c);
                        // The comparison is exact here, unlike in the warp test, so vertices done
                        // in groups and those done singly must round alike. ASSERT stops the test
                        // at the first wrong vertex; where tells which scene it was.
                        ASSERT_EQ(m.tu, tu) << where;
                        ASSERT_EQ(m.tv, tv) << where;
                        ASSERT_EQ(bytes_of(m.diffuse), (bgr{diffuse[0], diffuse[1], diffuse[2]})) << where;
                        // 0.7 * 255 = 178.5, cut to 178. The alpha is written even for mode 9,
                        // which changes no colour.
                        ASSERT_EQ(alpha_of(m.diffuse), 178) << where;
                        ASSERT_EQ(bytes_of(m.specular), (bgr{specular[0], specular[1], specular[2]})) << where;
                        ASSERT_EQ(alpha_of(m.specular), 0xA5) << where;
                    }
            }
}

// Satin by its definition: for every cell, the window of sources around it.
std::vector<uint8_t> satin_by_gather(test_scene& s)
{
    const int rows = s.rows, cols = s.cols;
    // o is the reach of the window in cells and grows with the grid. kk is the height of one
    // source's light: 255 / 25 = 10.2 for o = 2 and 255 / 81 = 3.1 for o = 4.
    const int o = rows * cols / 28000 + 2;
    const float kk = 255.0f / float((2 * o + 1) * (2 * o + 1));
    // x is the column and y the row, while s.rho takes the row first, so the two change places
    // here.
    auto rho = [&](int x, int y) { return s.rho(std::min(y, rows - 1), std::min(x, cols - 1)); };
    std::vector<float> B(static_cast<std::size_t>(rows) * cols, 0.0f);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < cols; ++x) {
            float& b = B[y * cols + x];
            // Both upper ends are excluded, so with o = 2 cell 10 gathers from rows 8 to 11. The
            // last row and column are never sources, since a source needs a neighbour on its right
            // and one below it.
            for (int yy = std::max(y - o, 0); yy < std::min(y + o, rows - 1); ++yy)
                for (int xx = std::max(x - o, 0); xx < std::min(x + o, cols - 1); ++xx) {
                    const float dx = rho(xx + 1, yy) - rho(xx, yy), dy = rho(xx, yy + 1) - rho(xx, yy);
                    // The 0.01 under the root keeps L at about 0.1 or more, so flat dye does not
                    // divide by zero below.
                    const float L = fast_sqrt(dx * dx + dy * dy + 0.01f);
                    // Each source throws its light up to o cells towards rising dye. The light is
                    // a cone around that point: it loses 1 per cell of distance, gains a little
                    // from slope and dye, and is dropped where it would turn negative.
                    const float px = xx + o * dx / L, py = yy + o * dy / L;
                    const float ex = px - x, ey = py - y;
                    const float dist = fast_sqrt(ex * ex + ey * ey);
                    const float c = kk - dist + 0.001f * kk * (L + rho(xx, yy));
                    if (c > 0) b += c;
                }
        }
    std::vector<uint8_t> light(B.size(), 0xA5);
    for (int y = 1; y < rows - 1; ++y)
        for (int x = 1; x < cols - 1; ++x) {
            // The sum is darkened by 255 - 63 * o before it is amplified: for o = 2 a sum of 129
            // is still black and one of 193 is already full white. Border cells are skipped and
            // keep the 0xA5 fill.
            const float v = std::clamp(4.0f * (B[y * cols + x] - float(255 - 63 * o)), 0.0f, 255.0f);
            light[y * cols + x] = static_cast<uint8_t>(v);
        }
    return light;
}

// Gives each test its own scratch stack and log through g_host and puts the old settings back
// afterwards. write_satin takes its working memory from that stack and reports a shortage in that
// log.
class Satin : public testing::Test {
protected:
    host_settings saved{};
    temp_folder folder;
    console_log log{};
    void SetUp() override
    {
        saved = *g_host;
        g_host->scratch = scratch_create();
        g_host->log = &log;
        ASSERT_TRUE(log_open_file(&log, (folder / "satin_test.log").c_str()));
    }
    void TearDown() override
    {
        // The scratch stack must be destroyed before the saved settings return, because g_host
        // holds the pointer to it. The log is closed while the temporary folder still exists.
        scratch_destroy(g_host->scratch);
        log_close_file(&log);
        *g_host = saved;
    }
};

TEST_F(Satin, LightMatchesTheGatherAndLeavesTheBorder)
{
    // 20 x 30 gives o = 2; 240 x 250 gives o = 4, the window of the largest offered grids.
    const struct {
        int rows, cols;
    } sizes[] = {{20, 30}, {240, 250}};
    for (const auto& size : sizes) {
        test_scene s(size.rows, size.cols, imagewarp_reflective, color_satin);
        for (int r = 0; r < s.rows; ++r)
            for (int c = 0; c < s.cols; ++c) {
                // A hill of dye centred at 40% of the rows and 60% of the columns, with a ripple
                // over it that gives the cells far from the hill a slope as well.
                const float dr = r - s.rows * 0.4f, dc = c - s.cols * 0.6f;
                s.rho(r, c) = 30.0f * std::exp(-(dr * dr + dc * dc) / 40.0f) + 2.0f * std::sin(0.7f * r + 0.3f * c);
            }
        const uint32_t top = g_host->scratch->top;
        ASSERT_TRUE(write_satin(&s.scene));
        // The working memory must be handed back, so the top of the scratch stack is where it was
        // before the call.
        EXPECT_EQ(g_host->scratch->top, top);
        const std::vector<uint8_t> want = satin_by_gather(s);
        int lit = 0, wrong = 0;
        for (int i = 0; i < s.rows * s.cols; ++i) {
            const bgr got = bytes_of(s.vertices[i].specular);
            EXPECT_EQ(bytes_of(s.vertices[i].diffuse), (bgr{128, 128, 128}));
            wrong += !(got == (bgr{want[i], want[i], want[i]}));
            // The count of lit cells leaves out black ones and those at the border's fill value.
            // Without it, an all-black picture on both sides would pass.
            lit += want[i] != 0 && want[i] != 0xA5;
        }
        EXPECT_EQ(wrong, 0) << size.rows << " x " << size.cols;
        EXPECT_GT(lit, 10) << "the dye hill gathers light somewhere";
        EXPECT_EQ(s.vertices[0].specular, 0xA5A5A5A5u) << "border cells keep their colour";

        // One, four, eight or sixteen targets at a time: the very same sums.
        const int o = s.rows * s.cols / 28000 + 2;
        const float kk = 255.0f / float((2 * o + 1) * (2 * o + 1));
        std::vector<float> work(4 * satin_source_row_size(s.cols, o));
        std::vector<float> one(std::size_t(s.rows) * s.cols);
        // One lane serves as the reference. Both outputs start as zeros, so cells that
        // satin_gather does not write compare equal, and memcmp compares the bits: adding the
        // sources in another order could already fail it.
        satin_gather(&s.grid, o, kk, one.data(), work.data(), 1);
        for (int lanes : {4, 8, 16}) {
            if (satin_lanes_available(lanes) != lanes) continue;
            std::vector<float> more(one.size());
            satin_gather(&s.grid, o, kk, more.data(), work.data(), lanes);
            EXPECT_EQ(std::memcmp(one.data(), more.data(), one.size() * sizeof(float)), 0) << lanes << " lanes";
        }
    }
}

TEST_F(Satin, NoScratchRoomSkipsTheLight)
{
    test_scene s(10, 10, imagewarp_reflective, color_satin);
    // Takes all but 64 bytes of the stack, so the request made inside write_satin cannot be met.
    // The call must then return false and leave the top alone; the grey diffuse colour is written
    // all the same.
    ASSERT_NE(scratch_push(k_scratch_capacity - 64), nullptr);
    const uint32_t top = g_host->scratch->top;
    EXPECT_FALSE(write_satin(&s.scene));
    EXPECT_EQ(g_host->scratch->top, top);
    EXPECT_EQ(bytes_of(s.at(5, 5).diffuse), (bgr{128, 128, 128}));
    EXPECT_EQ(s.at(5, 5).specular, 0xA5A5A5A5u);
    // log.next is the slot for the next line, so the newest line is the one before it. Adding
    // k_log_lines first keeps the index from going negative when next is 0.
    EXPECT_STREQ(log.lines[(log.next + k_log_lines - 1) % k_log_lines], "ERROR: Stack Overflow");
}

}  // namespace
