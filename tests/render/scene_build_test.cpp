// Scene building: the picture's turn, the resume position, resampling into the
// texture, grid sizes, the mesh placement and vertices, and the index strip.
#include "render/scene_build.h"

#include "fluid/fluid_grid.h"
#include "render/decoded_image.h"
#include "render/gfx_device.h"
#include "render/picture.h"
#include "render/scene_state.h"
#include "tests/render/offscreen_device.h"
#include "tests/render/picture_fixtures.h"
#include "tests/render/scene_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

// A picture over caller-owned bytes.
struct test_picture {
    // The image points into bytes, so a test that assigns new bytes must set pixels[0] again
    // afterwards. A copied test_picture would still point at the buffer of the one it was copied
    // from.
    decoded_image image{};
    std::vector<unsigned char> bytes;
    // The vector starts zero-filled, so a test that needs only a size and a component count gets a
    // black picture. Widening w first keeps the whole product in size_t.
    test_picture(int32_t w, int32_t h, int32_t components) : bytes(static_cast<std::size_t>(w) * h * components)
    {
        image.width = w;
        image.height = h;
        image.components = components;
        image.pixels[0] = bytes.data();
    }
    // Rows are packed without padding: in a 1600-wide picture of three components, pixel (2, 1)
    // starts at byte (1600 + 2) * 3 = 4806.
    unsigned char* at(int32_t x, int32_t y) { return &bytes[(static_cast<std::size_t>(y) * image.width + x) * image.components]; }
};

TEST(scene_build, builtin_picture_takes_its_turn)
{
    // The cases fit one rule: an empty catalogue gives the built-in picture the turn on any draw,
    // otherwise it comes up when the draw is a multiple of the larger of 10 and count + 1. So 3
    // pictures use 10, 9 pictures also use 10, and 50 use 51, which is why 51 and 102 hit while 50
    // and 100 miss.
    const struct {
        uint32_t count;
        int draw;
        bool builtin;
    } cases[] = {
        {0, 7, true},    {0, 32767, true},  {3, 0, true},    {3, 10, true},  {3, 20, true},   {3, 4, false},
        {3, 13, false},  {9, 10, true},     {9, 19, false},  {50, 51, true}, {50, 102, true}, {50, 50, false},
        {50, 10, false}, {50, 100, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.builtin, builtin_takes_turn(c.count, c.draw)) << c.count << " pictures, draw " << c.draw;
}

TEST(scene_build, resume_position_stays_within_the_catalogue)
{
    // The expected place is three back, wrapped round the count: 4 - 3 = 1, 0 - 3 + 10 = 7 and 2 -
    // 3 + 10 = 9. With two pictures -3 wraps to 1, and with one it can only be 0, so a count
    // smaller than the step back must wrap more than once.
    EXPECT_EQ(1, resume_position(10, 4));
    EXPECT_EQ(7, resume_position(10, 0));
    EXPECT_EQ(9, resume_position(10, 2));
    EXPECT_EQ(1, resume_position(2, 0));
    EXPECT_EQ(0, resume_position(1, 0));
}

TEST(scene_build, usable_pictures)
{
    // One, three and four components are accepted and two are refused, although the two-component
    // picture has pixels and a valid size.
    test_picture grey(2, 2, 1), rgb(2, 2, 3), rgba(2, 2, 4), two(2, 2, 2);
    EXPECT_TRUE(picture_is_usable(&grey.image));
    EXPECT_TRUE(picture_is_usable(&rgb.image));
    EXPECT_TRUE(picture_is_usable(&rgba.image));
    EXPECT_FALSE(picture_is_usable(&two.image));
    rgb.image.pixels[0] = nullptr;  // a 16-bit PNG decodes without pixels
    EXPECT_FALSE(picture_is_usable(&rgb.image));
    EXPECT_FALSE(picture_is_usable(nullptr));
}

TEST(scene_build, grid_size_follows_detail_and_aspect)
{
    // The sides match square roots with the fraction dropped: for 1600 x 1200 at 15000, the root
    // of 15000 * 3/4 is 106.07 rows and the root of 15000 * 4/3 is 141.42 columns. For the 4000 x
    // 10 sliver the root of 100 * 400 gives 200 columns, while the rows would come to 0.5 and are
    // raised to 3.
    const struct {
        int32_t width, height, detail, rows, cols;
    } cases[] = {
        {1600, 1200, 15000, 106, 141},
        {1600, 1200, 60000, 212, 282},
        {1200, 1600, 15000, 141, 106},
        {1024, 768, 0, 3, 3},     // no detail still makes a grid with an inner cell
        {1024, 768, -500, 3, 3},  // a hand-edited negative value
        {4000, 10, 100, 3, 200},  // a sliver keeps three rows
    };
    for (const auto& c : cases) {
        const grid_dims g = grid_size_for(c.width, c.height, c.detail);
        EXPECT_EQ(c.rows, g.rows) << c.width << "x" << c.height << " at " << c.detail;
        EXPECT_EQ(c.cols, g.cols) << c.width << "x" << c.height << " at " << c.detail;
    }
    // A mistyped detail, and slivers whose short side is held at three cells,
    // stay within what 16-bit indices reach, and near it.
    const struct {
        int32_t width, height, detail;
    } large[] = {
        {1024, 1024, 2000000000}, {1600, 1200, 999999999}, {1200, 1600, 70000},
        {60000, 1, 15000},        {1, 60000, 15000},       {65535, 2, 2000000000},
    };
    for (const auto& c : large) {
        const grid_dims g = grid_size_for(c.width, c.height, c.detail);
        // The product is taken in 64 bits, so a wrongly huge grid fails the limit below instead of
        // overflowing into a small number that passes.
        const int64_t cells = static_cast<int64_t>(g.rows) * g.cols;
        EXPECT_LE(cells, k_max_grid_cells) << c.width << "x" << c.height << " at " << c.detail;
        // The lower bound leaves room for dropped fractions. A 4:3 grid of about 65,536 cells is
        // some 221 by 295, and losing a fraction of a line on both sides costs less than 221 + 295
        // = 516 cells, within the 520 allowed.
        EXPECT_GE(cells, k_max_grid_cells - 2 * 260) << c.width << "x" << c.height << " at " << c.detail;
        EXPECT_GE(g.rows, k_min_grid_side);
        EXPECT_GE(g.cols, k_min_grid_side);
    }
}

TEST(scene_build, mesh_covers_the_largest_centred_rectangle)
{
    // Traced for 1600 x 1200 on 1280 x 1024: the smaller of the scales 0.8 and 0.853 fits, giving
    // 1280 x 960, and half of the 64 lines left over puts the top at 32 and the bottom at 992. The
    // shorter side reaches 1200 / 1600 = 0.75 of the texture. The second case does the same
    // sideways: 576 x 768, starting at (1024 - 576) / 2 = 224.
    const struct {
        int32_t width, height;
        float screen_w, screen_h;
        float x0, y0, x1, y1, max_u, max_v;
    } cases[] = {
        {1600, 1200, 1280, 1024, 0, 32, 1280, 992, 1.0f, 0.75f},
        {768, 1024, 1024, 768, 224, 0, 800, 768, 0.75f, 1.0f},
        {1024, 768, 1024, 768, 0, 0, 1024, 768, 1.0f, 0.75f},
    };
    for (const auto& c : cases) {
        const mesh_placement p = place_mesh(c.width, c.height, c.screen_w, c.screen_h);
        EXPECT_FLOAT_EQ(c.max_u, p.max_u);
        EXPECT_FLOAT_EQ(c.max_v, p.max_v);

        // Rows and columns differ so that swapping them anywhere in the vertex order would show.
        const grid_dims g{5, 7};
        std::vector<mesh_vertex> vertices(g.rows * g.cols);
        std::vector<float> rest_u(vertices.size()), rest_v(vertices.size());
        build_vertices(vertices.data(), rest_u.data(), rest_v.data(), g, p);
        const mesh_vertex& first = vertices.front();
        const mesh_vertex& last = vertices.back();
        EXPECT_NEAR(c.x0, first.x, 1e-3f);
        EXPECT_NEAR(c.y0, first.y, 1e-3f);
        EXPECT_NEAR(c.x1, last.x, 1e-3f);
        EXPECT_NEAR(c.y1, last.y, 1e-3f);
        EXPECT_FLOAT_EQ(c.max_u, rest_u.back());
        EXPECT_FLOAT_EQ(c.max_v, rest_v.back());

        // Vertex i is cell i: row by row, x growing along a row, y down the rows.
        const mesh_vertex& second_row = vertices[g.cols];
        EXPECT_FLOAT_EQ(first.x, second_row.x);
        EXPECT_GT(second_row.y, first.y);
        EXPECT_GT(vertices[1].x, first.x);
        // The resting texture coordinates are compared exactly, because the arrays and the
        // vertices must hold the same floats, not merely close ones. White diffuse, no specular
        // and z of 0 are the starting state of the whole mesh.
        for (std::size_t i = 0; i < vertices.size(); ++i) {
            EXPECT_EQ(0xFFFFFFFFu, vertices[i].diffuse);
            EXPECT_EQ(0u, vertices[i].specular);
            EXPECT_EQ(0.0f, vertices[i].z);
            EXPECT_EQ(rest_u[i], vertices[i].rest_tu);
            EXPECT_EQ(rest_v[i], vertices[i].rest_tv);
        }
    }
}

TEST(scene_build, index_strip_joins_rows_with_degenerate_triangles)
{
    // The buffer is sized by index_room, which is larger than the strip: 20 entries for 3 rows of
    // 2 against the 10 written. The returned count, not the room, says how much is valid, hence
    // the resize before comparing.
    std::vector<uint16_t> small(index_room({3, 2}));
    ASSERT_EQ(10u, build_index_strip(small.data(), {3, 2}));
    small.resize(10);
    // Row one gives 0 2 1 3 and row two 2 4 3 5. Between them 3 and 2 are repeated, so the four
    // triangles 1 3 3, 3 3 2, 3 2 2 and 2 2 4 have no area and carry the strip to the next row
    // undrawn.
    EXPECT_EQ((std::vector<uint16_t>{0, 2, 1, 3, 3, 2, 2, 4, 3, 5}), small);

    // A strip holds two indices per column for each of the rows - 1 bands, plus two for each joint
    // between bands. The 2 x 2 grid is the edge case: one band, no joint, 4 indices.
    const struct {
        int32_t rows, cols;
        uint32_t count, room;
    } cases[] = {
        {106, 141, 2 * 141 * 105 + 2 * 104, 2 * 141 * 106 + 4 * 105},
        {141, 106, 2 * 106 * 140 + 2 * 139, 2 * 106 * 141 + 4 * 140},
        {2, 2, 4, 12},
    };
    for (const auto& c : cases) {
        const grid_dims g{c.rows, c.cols};
        ASSERT_EQ(c.room, index_room(g));
        std::vector<uint16_t> indices(c.room);
        const uint32_t count = build_index_strip(indices.data(), g);
        EXPECT_EQ(c.count, count) << c.rows << " rows";

        // Every triangle of the strip is either degenerate or half of one cell,
        // and every cell is drawn by both its halves.
        std::set<std::pair<int, int>> halves;
        for (uint32_t k = 2; k < count; ++k) {
            // Three consecutive indices form one triangle of the strip, so the walk starts at the
            // third index.
            const int a = indices[k - 2], b = indices[k - 1], d = indices[k];
            if (a == b || b == d || a == d) continue;
            const int row = std::min({a / c.cols, b / c.cols, d / c.cols});
            const int col = std::min({a % c.cols, b % c.cols, d % c.cols});
            ASSERT_LT(col, c.cols - 1) << "a triangle across the row end";
            for (int v : {a, b, d}) {
                // Offsets are taken from the cell's top left corner, and both must be 0 or 1. With
                // 141 columns, a triangle linking the end of a row to its start would give dc =
                // 140 and fail here.
                const int dr = v / c.cols - row, dc = v % c.cols - col;
                ASSERT_TRUE(dr >= 0 && dr <= 1 && dc >= 0 && dc <= 1) << "triangle " << k << " leaves its cell";
            }
            // The index sum tells the two halves of a cell apart: in the 3 x 2 grid, cell 0 has 0
            // + 2 + 1 = 3 and 2 + 1 + 3 = 6. Paired with the cell number it makes a distinct key,
            // so the set's size shows whether a half is missing.
            halves.insert({row * c.cols + col, a + b + d});
        }
        EXPECT_EQ(static_cast<std::size_t>(2 * (c.rows - 1) * (c.cols - 1)), halves.size());
    }
}

// The texel the resampling should take for texture position (x, y).
std::pair<int32_t, int32_t> nearest(const decoded_image& p, int32_t x, int32_t y)
{
    // Both axes use the step of the longer side, which keeps the picture's proportions. For 1600 x
    // 1200 it is 0.78125: x = 2047 gives 1599, while y = 1536 gives 1200, one past the end, and is
    // held at 1199 from there on.
    const float step = static_cast<float>(std::max(p.width, p.height)) / 2048.0f;
    return {std::min(static_cast<int32_t>(static_cast<float>(x) * step), p.width - 1),
            std::min(static_cast<int32_t>(static_cast<float>(y) * step), p.height - 1)};
}

TEST(scene_build, resampling_spans_the_longer_side_and_repeats_past_the_shorter)
{
    test_picture picture(1600, 1200, 3);
    for (int32_t y = 0; y < 1200; ++y)
        for (int32_t x = 0; x < 1600; ++x) {
            // Each pixel spells out its own position, so a wrong source pixel can't match by
            // chance. The low bytes of x and y fill two components and their high parts share the
            // third: (1599, 1199) becomes 63, 175, 6 + 4 * 16 = 70.
            unsigned char* p = picture.at(x, y);
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = static_cast<unsigned char>((x >> 8) | (y >> 8) << 4);
        }
    std::vector<unsigned char> texture(k_texture_bytes);
    resample_picture(&picture.image, false, texture.data());

    // The texture is read as 2048 texels of three bytes per row, without padding.
    auto texel = [&](int32_t x, int32_t y) { return &texture[(static_cast<std::size_t>(y) * 2048 + x) * 3]; };
    // The sampled rows straddle 1536, where the 1200 picture rows run out, since 1200 / 0.78125 =
    // 1536.
    for (int32_t y : {0, 1, 7, 1000, 1535, 1536, 1800, 2047})
        for (int32_t x : {0, 1, 5, 999, 1024, 2046, 2047}) {
            const auto [sx, sy] = nearest(picture.image, x, y);
            const unsigned char* want = picture.at(sx, sy);
            const unsigned char* got = texel(x, y);
            EXPECT_EQ(0, std::memcmp(want, got, 3)) << "texel " << x << "," << y << " from " << sx << "," << sy;
        }
    // Texel rows from 1536 on repeat the picture's last row.
    for (int32_t y = 1536; y < 2048; ++y) ASSERT_EQ(0, std::memcmp(texel(0, 1535 + 1), texel(0, y), 2048 * 3)) << y;
    EXPECT_EQ(1199 & 0xFF, texel(100, 2047)[1]);
    EXPECT_EQ(1599 & 0xFF, texel(2047, 0)[0]);
}

TEST(scene_build, resampling_turns_every_layout_into_rgb)
{
    // A 2 x 1 picture in each layout: its left half is the first pixel.
    test_picture grey(2, 1, 1), rgba(2, 1, 4), cmyk(2, 1, 4);
    // Assigning to the vector may move its storage, so the pixel pointer is taken again after each
    // assignment below.
    grey.bytes = {40, 200};
    grey.image.pixels[0] = grey.bytes.data();
    rgba.bytes = {200, 100, 50, 255, 200, 100, 50, 0};
    rgba.image.pixels[0] = rgba.bytes.data();
    // Inverted ink values multiply by the inverted black: the first pixel keeps 255, 128, 0
    // because its black is 255, and the second becomes 255 * 51 / 255 = 51 in all three.
    cmyk.bytes = {255, 128, 0, 255, 255, 255, 255, 51};  // stored inverted: 255 is no ink
    cmyk.image.pixels[0] = cmyk.bytes.data();
    const struct {
        test_picture* picture;
        bool cmyk;
        unsigned char left[3], right[3];
    } cases[] = {
        {&grey, false, {40, 40, 40}, {200, 200, 200}},
        {&rgba, false, {200, 100, 50}, {0, 0, 0}},  // transparent lies over black
        {&cmyk, true, {255, 128, 0}, {51, 51, 51}},
    };
    // One texture serves all the cases, so each call has to overwrite what the previous layout
    // left.
    std::vector<unsigned char> texture(k_texture_bytes);
    for (const auto& c : cases) {
        resample_picture(&c.picture->image, c.cmyk, texture.data());
        EXPECT_EQ(0, std::memcmp(c.left, &texture[0], 3)) << c.picture->image.components << " bytes, left";
        // With two pixels across, texel 2047 falls at 2047 * 2 / 2048 = 1.999, which is pixel 1.
        // The same step applied downwards passes the single row and is held at row 0, which the
        // check on the last texel covers.
        EXPECT_EQ(0, std::memcmp(c.right, &texture[2047 * 3], 3)) << c.picture->image.components << " bytes, right";
        EXPECT_EQ(0, std::memcmp(c.right, &texture[(2047 * 2048 + 2047) * 3], 3)) << "last row repeats";
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Whole builds

namespace {

using namespace scene_fixture;
using picture_fixture::make_jpeg;
using picture_fixture::make_png;
using picture_fixture::jpeg_setup;

// Seeds this thread's generator so that the next `draws` numbers give the
// built-in picture no turn among `count` pictures.
void seed_without_builtin_turns(uint32_t count, int draws)
{
    // Seeds are tried in turn until one gives `draws` misses in a row, and that seed is then set
    // again because the trial has used up its numbers. The count must be above zero: an empty
    // catalogue gives the built-in picture each turn, so the search would find no seed.
    for (uint32_t seed = 1;; ++seed) {
        random_seed(seed);
        bool clear = true;
        for (int i = 0; i < draws; ++i) clear = clear && !builtin_takes_turn(count, random_next());
        if (clear) {
            random_seed(seed);
            return;
        }
    }
}

// The position is ignored, so a large picture is one even colour: 60, 100, 140.
unsigned char flat(int, int, int c) { return static_cast<unsigned char>(60 + 40 * c); }

bool all_zero(const scene_state& scene)
{
    // The raw bytes are compared, padding included, so a field added to scene_state later is
    // covered without touching this function.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&scene);
    for (std::size_t i = 0; i < sizeof scene; ++i)
        if (bytes[i]) return false;
    return true;
}

class update_image_test : public scene_env {};

TEST_F(update_image_test, empty_catalogue_builds_the_builtin_picture)
{
    // This style moves both the picture and the colour, unlike the default one, so the second
    // build below needs more fluid channels than the first.
    style_spec soup_wheel;
    soup_wheel.imagewarp = "gelatin";
    soup_wheel.color = "wheel";
    soup_wheel.diffusion = 2.5f;
    soup_wheel.time = 12;
    config_setup setup;
    setup.styles = {style_spec{}, soup_wheel};
    configure(setup);
    scene_state* scene = app->next_scene;

    update_image(app.get(), scene);
    ASSERT_TRUE(scene_is_ready(scene));
    EXPECT_EQ(k_status_normal, scene->status.load());
    EXPECT_STREQ("Wavelume", scene->path);
    EXPECT_EQ(-1, scene->sprite_choice);
    ASSERT_NE(nullptr, scene->picture);
    EXPECT_EQ(1024, scene->picture->width);
    EXPECT_EQ(nullptr, scene->picture->pixels[0]) << "the texture holds the picture now";
    EXPECT_EQ(0, scene->texture) << "no device, no texture";
    ASSERT_NE(nullptr, scene->grid);
    // The 1024 x 768 built-in picture has the same 4:3 shape as the 1600 x 1200 case above, so the
    // default detail of 15000 gives the same 106 x 141 grid and the mesh again starts at y = 32.
    EXPECT_EQ(106, scene->grid->rows);
    EXPECT_EQ(141, scene->grid->cols);
    EXPECT_EQ(141u * 106u, scene->vertex_count);
    EXPECT_EQ(2u * 141 * 105 + 2 * 104, scene->index_count);
    EXPECT_FLOAT_EQ(32.0f, scene->vertices[0].y);
    EXPECT_FLOAT_EQ(1280.0f, scene->vertices[scene->vertex_count - 1].x);
    EXPECT_FLOAT_EQ(0.75f, scene->rest_v[scene->vertex_count - 1]);
    EXPECT_EQ(30.0f, scene->time_left);
    EXPECT_EQ(1, scene->grid->channel_count) << "a still style needs the dye alone";

    const char* steps[] = {"start update_image", "start delete_state(updating)",
                           "start reading in the jpeg from memory", "start creating the texture",
                           "start creating the fluid", "finished update_image"};
    // The steps must appear in this order, though other lines may lie between them. Each search
    // accepts just a line after the previous match, so a step logged too early counts as missing.
    int at = -1;
    for (const char* step : steps) {
        int found = -1;
        for (int i = 0; i < log->next && found < 0; ++i)
            if (std::strcmp(log->lines[i], step) == 0 && i > at) found = i;
        EXPECT_GT(found, at) << step;
        at = found;
    }

    // Rebuilt in place, the scene takes the next style in rotation.
    update_image(app.get(), scene);
    ASSERT_TRUE(scene_is_ready(scene));
    EXPECT_EQ(12.0f, scene->time_left);
    const fluid_grid* grid = scene->grid;
    const fluid_style& style = scene->style;
    // Channel 0 is the dye, 1 and 2 carry the warp, 3 and 4 the hue and its density. The style's
    // diffusion of 2.5 reaches the dye and the hue density, while warp channel 1 keeps a rate of
    // 0.
    EXPECT_EQ(5, grid->channel_count);
    EXPECT_EQ(1, style.warp_channel_u);
    EXPECT_EQ(2, style.warp_channel_v);
    EXPECT_EQ(3, style.hue_channel);
    EXPECT_EQ(4, style.hue_density_channel);
    EXPECT_EQ(0.0f, grid->channel_rate[1]);
    EXPECT_FLOAT_EQ(2.5f, grid->channel_rate[0]);
    EXPECT_FLOAT_EQ(2.5f, grid->channel_rate[4]);
    // The warp channels start as exact copies of the resting texture coordinates, so the picture
    // begins undistorted and moves as the fluid carries them.
    EXPECT_EQ(0, std::memcmp(scene->rest_u, grid->channel[1], scene->vertex_count * sizeof(float)));
    EXPECT_EQ(0, std::memcmp(scene->rest_v, grid->channel[2], scene->vertex_count * sizeof(float)));
}

TEST_F(update_image_test, catalogue_where_nothing_decodes_ends_on_the_builtin_picture)
{
    config_setup setup;
    setup.files = {write_file("a.jpg", {'n', 'o'}), write_file("b.png", {1, 2, 3}), write_file("c.txt", {'x'})};
    configure(setup);
    // Three draws are kept clear, one for each file that is tried, so the built-in picture appears
    // here because the catalogue failed and not because its turn came.
    seed_without_builtin_turns(3, 3);
    scene_state* scene = app->next_scene;
    update_image(app.get(), scene);
    ASSERT_TRUE(scene_is_ready(scene));
    EXPECT_STREQ("Wavelume", scene->path);
    EXPECT_EQ(3u, app->pictures.count);
    // Three failures walk the positions 0, 1 and 2, and the search ends there instead of going
    // round again.
    EXPECT_EQ(2, app->pictures.position) << "each picture was tried once";
}

// Round after round of a catalogue where most pictures fail, each in its own
// way, between pictures of every layout: every build gives back all it took.
TEST_F(update_image_test, builds_over_failing_and_usable_pictures_leak_nothing)
{
    jpeg_setup grey;
    grey.space = JCS_GRAYSCALE;
    grey.components = 1;
    jpeg_setup cmyk;
    cmyk.space = JCS_CMYK;
    cmyk.components = 4;
    const std::vector<unsigned char> jpeg = make_jpeg({});
    config_setup setup;
    setup.start = "first";
    // The files fail at different stages: no bytes, no JPEG header, data that stops half way,
    // 16-bit samples and a path with no file. Usable grey, CMYK and RGBA pictures lie among them,
    // so the clean-up after a failure is followed by a successful build.
    setup.files = {
        write_file("empty.jpg", {}),
        write_file("text.jpg", {'n', 'o', 't'}),
        write_file("cut.jpg", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2)),
        write_file("deep.png", make_png(picture_fixture::png_of(8, 6, 16, PNG_COLOR_TYPE_RGB), picture_fixture::rgb_ramp)),
        write_file("grey.jpg", make_jpeg(grey)),
        write_file("cmyk.jpg", make_jpeg(cmyk)),
        write_file("rgba.png", make_png(picture_fixture::png_of(8, 6, 8, PNG_COLOR_TYPE_RGB_ALPHA), picture_fixture::rgb_ramp)),
        (folder / "missing.jpg").string(),
    };
    configure(setup);
    scene_state* scene = app->next_scene;
    update_image(app.get(), scene);
    ASSERT_TRUE(scene_is_ready(scene));
    delete_state(scene);
    // The baseline is taken after one full build and release, so the catalogue and anything else
    // kept for the run is already counted and later growth is a leak.
    const std::size_t in_use = mem_private_in_use();
    for (int i = 0; i < 12; ++i) {
        update_image(app.get(), scene);
        ASSERT_TRUE(scene_is_ready(scene)) << "build " << i;
        char shown[sizeof scene->path];  // not a std::string: that would count in the heap
        // The path is copied out first because delete_state clears it along with the rest of the
        // scene.
        std::memcpy(shown, scene->path, sizeof shown);
        delete_state(scene);
        EXPECT_EQ(in_use, mem_private_in_use()) << "build " << i << " of " << shown;
    }
}

TEST_F(update_image_test, pictures_of_every_layout_are_shown)
{
    jpeg_setup grey;
    grey.space = JCS_GRAYSCALE;
    grey.components = 1;
    jpeg_setup cmyk;
    cmyk.space = JCS_CMYK;
    cmyk.components = 4;
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"grey.jpg", make_jpeg(grey)},
        {"cmyk.jpg", make_jpeg(cmyk)},
        {"rgba.png", make_png(picture_fixture::png_of(8, 6, 8, PNG_COLOR_TYPE_RGB_ALPHA), picture_fixture::rgb_ramp)},
        {"grey.png", make_png(picture_fixture::png_of(8, 6, 8, PNG_COLOR_TYPE_GRAY), picture_fixture::rgb_ramp)},
    };
    for (const auto& c : cases) {
        config_setup setup;
        setup.files = {write_file(c.name, c.bytes)};
        configure(setup);
        // The clock stays at 0 here, so the catalogue does not grow old between cases. It is
        // emptied by hand to make the next build read the new file list; the previous case has
        // already freed its entries.
        app->pictures = {};
        seed_without_builtin_turns(1, 1);
        scene_state* scene = app->next_scene;
        update_image(app.get(), scene);
        ASSERT_TRUE(scene_is_ready(scene)) << c.name;
        // A ready scene alone would prove little, since an undecodable file ends on the built-in
        // picture, which is ready too. The path shows that this file was the one used.
        EXPECT_STREQ(setup.files[0].c_str(), scene->path) << c.name;
        free_picture_list(&app->pictures);
    }
}

TEST_F(update_image_test, resume_position_is_saved_unless_first_random_or_settings)
{
    std::vector<std::string> files;
    const std::vector<unsigned char> jpeg = make_jpeg({});
    for (int i = 0; i < 10; ++i) files.push_back(write_file("p" + std::to_string(i) + ".jpg", jpeg));
    // The stored place follows from the position, not from the start setting: the second update
    // moves from 3 to 4, and three back from 4 is 1, even where the start was "6". The mixed-case
    // entries check that the words are matched whatever their case.
    const struct {
        const char* start;
        run_mode mode;
        const char* stored;  // null: nothing written
    } cases[] = {
        {"-1", run_saver, "1"},    {"6", run_preview, "1"},    {"first", run_saver, nullptr},
        {"RANDOM", run_saver, nullptr}, {"First", run_saver, nullptr}, {"-1", run_settings, nullptr},
    };
    const fs::path saved_file = folder / "wavelume.xml";
    for (const auto& c : cases) {
        config_setup setup;
        setup.files = files;
        setup.start = c.start;
        configure(setup);
        g_host->mode = c.mode;
        // The built-in picture must stay out of the way, because the checks below expect the
        // second update to show files[4].
        seed_without_builtin_turns(10, 2);
        update_image(app.get(), app->next_scene);  // the catalogue is built for the first picture
        ASSERT_EQ(10u, app->pictures.count);

        // The first update may already have stored a place and written the file. Both are put back
        // so that what is checked comes from the second update alone.
        doc.set_text("xml.settings.start", c.start);
        fs::remove(saved_file);
        app->pictures.position = 3;
        // Ten seconds is far below the six minutes after which the catalogue is built anew, so the
        // position set above survives.
        timer.total_time = 10.0f;
        update_image(app.get(), app->next_scene);
        ASSERT_TRUE(scene_is_ready(app->next_scene));
        EXPECT_EQ(c.stored ? c.stored : c.start, setting("xml.settings.start")) << c.start << " in mode " << c.mode;
        EXPECT_EQ(c.stored != nullptr, fs::exists(saved_file)) << c.start << " in mode " << c.mode;
        if (c.mode != run_settings) {
            EXPECT_EQ(4, app->pictures.position);
            EXPECT_EQ(files[4], app->next_scene->path);
        }
        free_picture_list(&app->pictures);
        timer.total_time = 0.0f;
    }
}

// The cancel comes from inside the decode's row loop, as release's would from the
// main thread at that moment; the loop must stop at the next row.
constexpr int32_t k_cancel_row = 100;
// The row watcher is handed nothing but a row number, so the scene to cancel is reached through
// this global.
scene_state* g_cancelled_scene = nullptr;
std::atomic<int32_t> g_last_row_read{-1};

void cancel_at_a_row(int32_t row)
{
    // The row is recorded before the cancel is raised, so a decode that stops at once leaves
    // exactly 100 here. Rows after that would overwrite it.
    g_last_row_read.store(row);
    if (row == k_cancel_row) g_cancelled_scene->status.store(k_status_cancel);
}

TEST_F(update_image_test, cancel_during_a_large_decode_ends_cancelled)
{
    jpeg_setup big;
    // With 3000 rows, the cancel at row 100 leaves most of the decode undone, so carrying on would
    // show clearly in the last row read.
    big.width = 4000;
    big.height = 3000;
    config_setup setup;
    setup.files = {write_file("big.jpg", make_jpeg(big, flat))};
    configure(setup);
    scene_state* scene = app->next_scene;
    // A scene already built goes back to be built again, as after a swap.
    update_image(app.get(), scene);
    ASSERT_TRUE(scene_is_ready(scene));
    scene_set_ready(scene, false);

    g_cancelled_scene = scene;
    g_last_row_read.store(-1);
    // The watcher is set for the second build alone and cleared straight after, as it would
    // otherwise write to this scene from decodes in later tests.
    picture_watch_rows(cancel_at_a_row);
    seed_without_builtin_turns(1, 4);
    update_image(app.get(), scene);
    picture_watch_rows(nullptr);

    EXPECT_EQ(k_cancel_row, g_last_row_read.load()) << "the decode went on past the cancel";
    EXPECT_EQ(k_status_cancelled, scene->status.load());
    EXPECT_FALSE(scene_is_ready(scene));
    // A cancelled build leaves nothing half made: picture, grid and vertices are all gone, and the
    // status reads cancelled, not normal.
    EXPECT_EQ(nullptr, scene->picture);
    EXPECT_EQ(nullptr, scene->grid);
    EXPECT_EQ(nullptr, scene->vertices);
}

// The catalogue is built anew when it is six minutes old, however long the saver
// has run: here a week.
TEST_F(update_image_test, the_catalogue_is_rebuilt_after_six_minutes_even_after_a_week)
{
    config_setup setup;
    setup.files = {write_file("a.jpg", make_jpeg(jpeg_setup{}))};
    configure(setup);
    constexpr double week = 7 * 24 * 3600.0;
    // At 300 s the first catalogue is still in use and misses the added file. At 361 s it is past
    // the limit and is rebuilt with two pictures. At 600 s the new one is 239 s old and stays.
    const struct {
        double now;
        uint32_t count;  // pictures in the catalogue after the build
    } builds[] = {{week, 1}, {week + 300.0, 1}, {week + 361.0, 2}, {week + 600.0, 2}};
    for (const auto& b : builds) {
        // A picture the user added since the first build.
        if (b.now > week) doc.set_text("xml.files.path[1]", write_file("b.jpg", make_jpeg(jpeg_setup{})).c_str());
        // The time is replaced in the inputs, so the test can jump a week ahead without running
        // the timer.
        build_inputs inputs = build_inputs_now();
        inputs.now = b.now;
        update_image(app.get(), app->next_scene, inputs);
        EXPECT_EQ(app->pictures.count, b.count) << "at a week and " << b.now - week << " s";
    }
}

// A resized window: the picture is laid out again where a build for the new size
// would have put it, and only the positions change.
TEST_F(update_image_test, a_scene_laid_out_again_matches_a_build_for_the_new_size)
{
    // A 2:3 picture is limited by the height at both sizes but lands elsewhere: on 640 x 480 it is
    // 320 wide and starts at x = 160, on 1280 x 1024 it is about 683 wide and starts near 299.
    jpeg_setup portrait;
    portrait.width = 60;
    portrait.height = 90;
    config_setup setup;
    setup.files = {write_file("p.jpg", make_jpeg(portrait))};
    configure(setup);
    build_inputs inputs = build_inputs_now();
    inputs.screen_width = 640;
    inputs.screen_height = 480;
    seed_without_builtin_turns(1, 4);
    update_image(app.get(), app->next_scene, inputs);
    ASSERT_TRUE(scene_is_ready(app->next_scene));
    // The vertices are copied because the second build into the same scene replaces them.
    const std::vector<mesh_vertex> small(app->next_scene->vertices,
                                         app->next_scene->vertices + app->next_scene->vertex_count);

    inputs.screen_width = 1280;
    inputs.screen_height = 1024;
    seed_without_builtin_turns(1, 4);
    update_image(app.get(), app->next_scene, inputs);
    scene_state* scene = app->next_scene;
    ASSERT_TRUE(scene_is_ready(scene));
    // The grid depends on the picture and the detail, not on the window, so both builds have the
    // same number of vertices and can be compared one by one.
    ASSERT_EQ(scene->vertex_count, small.size());
    EXPECT_NE(scene->vertices[0].x, small[0].x) << "the two sizes place the picture apart";
    place_scene(scene, 640, 480);
    for (std::size_t i = 0; i < small.size(); ++i) {
        // Exact equality is meant: laying out again has to reach the same floats as a build, not
        // values near them.
        ASSERT_EQ(scene->vertices[i].x, small[i].x) << i;
        ASSERT_EQ(scene->vertices[i].y, small[i].y) << i;
        ASSERT_EQ(scene->vertices[i].rest_tu, small[i].rest_tu) << i;
        ASSERT_EQ(scene->vertices[i].rest_tv, small[i].rest_tv) << i;
    }
    EXPECT_EQ(scene->placed_width, 640);
    EXPECT_EQ(scene->placed_height, 480);
}

TEST_F(update_image_test, released_scene_is_all_zero)
{
    configure({});
    scene_state* scene = app->next_scene;
    ASSERT_TRUE(all_zero(*scene));
    update_image(app.get(), scene);
    EXPECT_EQ(-1, scene->sprite_choice);
    // These fields are given values by hand so that the release has something to clear beyond what
    // the build filled in. The sprite choice matters too, since its "none" value is -1 while an
    // empty scene holds 0.
    scene->fade = 0.5f;
    scene->sprite_count = 3;
    delete_state(scene);
    EXPECT_EQ(0, scene->sprite_choice);
    EXPECT_TRUE(all_zero(*scene));
    delete_state(scene);  // an empty scene releases nothing
    EXPECT_TRUE(all_zero(*scene));
}

}  // namespace

// ---------------------------------------------------------------------------
// With a device drawing offscreen

namespace {

class scene_device_test : public scene_fixture::scene_env {
protected:
    // The teardown runs even when the setup skips or fails, so this records whether there is a
    // device to release.
    bool device = false;
    void SetUp() override
    {
        scene_env::SetUp();
        if (!offscreen_device_available()) GTEST_SKIP() << k_no_offscreen_context;
        // The back buffer's size has to be set before the device is created over it.
        use_offscreen_back_buffer(1280, 1024);
        create_device();
        ASSERT_NE(nullptr, g_gfx);
        device = true;
    }
    void TearDown() override
    {
        // The application goes first, while the device still exists, because its scenes hold
        // textures. The base teardown calls release once more, so release must bear being
        // repeated.
        if (app) app->release();
        if (device) {
            release_device();
            gpu_set_offscreen_size(0, 0);
        }
        scene_env::TearDown();
    }

    // The texture's texel (x, y) as red, green, blue.
    static std::vector<unsigned char> texel(int handle, int x, int y)
    {
        gpu_texture* texture = g_texture_table->slots[handle]->texture;
        gpu_locked_rect locked;
        EXPECT_EQ(gpu_ok, gpu_lock_rect(texture, 0, &locked, nullptr, gpu_lock_readonly));
        // The row offset uses the pitch, as rows in a locked texture may be longer than their
        // texels. A texel is four bytes with blue first, so the order is turned round to match the
        // decoded pictures.
        const uint8_t* p = static_cast<const uint8_t*>(locked.bits) + y * locked.pitch + x * 4;
        std::vector<unsigned char> rgb{p[2], p[1], p[0]};
        gpu_unlock_rect(texture, 0);
        return rgb;
    }
};

TEST_F(scene_device_test, device_objects_then_a_picture_texture_and_a_drawn_frame)
{
    scene_fixture::config_setup setup;
    configure(setup);
    app->create_device_objects();
    app->create_device_objects();  // again on the same device: one font, the latest
    ASSERT_NE(nullptr, g_host->hook);
    ASSERT_GT(app->water_texture, 0);
    EXPECT_EQ(0u, g_texture_table->slots[app->water_texture]->flags) << "wrap, point sampling";
    EXPECT_NE(nullptr, g_gfx->font);

    scene_state* scene = app->next_scene;
    update_image(app.get(), scene);
    ASSERT_TRUE(scene_is_ready(scene));
    const int handle = scene->texture;
    ASSERT_GT(handle, 0);
    EXPECT_EQ(7u, g_texture_table->slots[handle]->flags);

    // The built-in picture is 1024 x 768: texel rows from 1536 on repeat its last row.
    picture_fixture::image_ptr builtin(load_builtin_photo(nullptr));
    ASSERT_TRUE(builtin);
    const unsigned char* first = builtin->pixels[0];
    EXPECT_EQ(std::vector<unsigned char>(first, first + 3), texel(handle, 0, 0));
    // Texel (2047, 2047) maps with a step of 0.5 to column 1023 and to row 1023, which is held at
    // 767, so the picture's last pixel is expected. Texel rows 1535 and 2000 both land on row 767
    // as well.
    const unsigned char* last = builtin->pixels[0] + (767 * 1024 + 1023) * 3;
    EXPECT_EQ(std::vector<unsigned char>(last, last + 3), texel(handle, 2047, 2047));
    EXPECT_EQ(texel(handle, 700, 1535), texel(handle, 700, 2000));

    // The frame hook shows it once it is current.
    timer.total_time = 1.0f;
    timer.dt = 0.02f;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(0, begin_scene());
        g_host->hook();
        end_scene();
    }
    ASSERT_EQ(scene, app->current_scene);
    const std::vector<uint8_t> pixels = read_back_buffer(g_gfx->device, 1280, 1024);
    int lit = 0;
    // The grid takes 9 rows by 11 columns, 99 samples, all inside the picture's band from y = 32
    // to 992. More than half must be visibly lit, which leaves room for dark parts of the photo.
    for (int y = 100; y < 1000; y += 100)
        for (int x = 100; x < 1200; x += 100) {
            const uint8_t* p = &pixels[(y * 1280 + x) * 4];
            lit += p[0] + p[1] + p[2] > 30;
        }
    EXPECT_GT(lit, 50) << "the picture covers the screen but for two bands";

    // The handle was kept in a local because the scene is cleared by the release; its slot in the
    // table must now be empty.
    app->release();
    EXPECT_EQ(nullptr, g_texture_table->slots[handle]) << "the scene's texture went with it";
}

}  // namespace
