// The frame on a real device drawing offscreen: its states and frame colour, the
// opacity cut and the cross-fade, the stage programs of the warps, the loading
// screen and the caption, read back from the back buffer.
#include "render/draw_frame.h"

#include "config/config_doc.h"
#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/host_settings.h"
#include "host/scratch_stack.h"
#include "render/caption.h"
#include "render/decoded_image.h"
#include "render/gfx_device.h"
#include "tests/render/draw_fixtures.h"
#include "tests/render/offscreen_device.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Pixel positions in the tests are chosen for this size, so changing it means checking them again.
constexpr int32_t k_width = 256;
constexpr int32_t k_height = 192;

// Each test runs with its own log, timer, scratch stack, application and device placed in the
// global host settings. TearDown takes them apart in an order that leaves nothing pointing at
// something already gone, then puts the old settings back.
class DrawFrame : public testing::Test {
protected:
    host_settings saved{};
    // GoogleTest calls TearDown even when SetUp skips, and this flag then stops it from restoring
    // settings that were never saved.
    bool set_up = false;
    temp_folder folder;
    console_log log{};
    frame_timer timer{};
    // Held by pointer so that TearDown can destroy it while the device and the document still
    // exist.
    std::unique_ptr<cls_corvane> app;
    config_doc doc{};

    void SetUp() override
    {
        if (!offscreen_device_available()) GTEST_SKIP() << k_no_offscreen_context;
        saved = *g_host;
        // Set as soon as the settings are saved, so a later failed assertion in SetUp still gets
        // them restored.
        set_up = true;
        use_offscreen_back_buffer(k_width, k_height);
        g_host->mode = run_saver;
        g_host->timer = &timer;
        g_host->scratch = scratch_create();
        ASSERT_TRUE(log_open_file(&log, (folder / "draw_frame_test.log").c_str()));
        g_host->log = &log;
        app = std::make_unique<cls_corvane>();
        g_host->application = app.get();
        // No caption by default, which keeps text out of the pixels that the other tests sample.
        set_caption("");
        app->config = &doc;
        create_device();
        app->create_device_objects();  // the hook, the water texture and the font
        ASSERT_NE(g_gfx->font, nullptr);
    }

    void TearDown() override
    {
        if (!set_up) return;
        if (app) {
            // The tests point these at scenes local to the test body, which are gone by now. The
            // application goes back to its own two scenes before it is destroyed.
            app->current_scene = &app->scenes[0];
            app->next_scene = &app->scenes[1];
            app.reset();
        }
        // Only now is the document free to go, because the application's config pointed at it.
        doc.dispose();
        release_device();
        gpu_set_offscreen_size(0, 0);
        // The scratch stack is reached through the host settings, so it must go before the next
        // line overwrites them. The log is closed after that, when the settings no longer refer to
        // it.
        scratch_destroy(g_host->scratch);
        *g_host = saved;
        log_close_file(&log);
    }

    // Reloads the same document object, so app->config stays valid when a test changes the
    // caption. The text is put into the XML unescaped and must not contain markup characters such
    // as < or &.
    void set_caption(const std::string& text)
    {
        doc.dispose();
        const std::string xml = "<xml><settings><text>" + text + "</text></settings></xml>";
        char* copy = static_cast<char*>(mem_alloc_or_throw(xml.size() + 1));
        std::memcpy(copy, xml.data(), xml.size());
        doc.load_text(copy, static_cast<int32_t>(xml.size()));
    }

    // A picture texture of one colour, sampled clamped.
    int solid_texture(unsigned char r, unsigned char g, unsigned char b)
    {
        // Four pixels of three bytes each, matching the 2 by 2 size and the three components set
        // below.
        std::vector<unsigned char> bytes{r, g, b, r, g, b, r, g, b, r, g, b};
        decoded_image image{};
        image.width = image.height = 2;
        image.components = 3;
        image.pixels[0] = bytes.data();
        const int handle = create_texture(&image);
        if (handle) g_texture_table->slots[handle]->flags = clamp_u | clamp_v;
        return handle;
    }

    // A scene over the left part (or all) of the back buffer, a constant white
    // tint and no specular light.
    std::unique_ptr<test_scene> scene(int texture, float width_share = 1.0f, int warp = imagewarp_none)
    {
        auto s = std::make_unique<test_scene>(4, 5, warp, color_rgb, 0.0f, 0.0f, k_width * width_share, k_height);
        s->scene.texture = texture;
        s->scene.style.color_rgb[0] = s->scene.style.color_rgb[1] = s->scene.style.color_rgb[2] = 1.0f;
        // A marker for vertices that have not been drawn: drawing writes the diffuse colour, so an
        // alpha still at 0x5A means the scene was passed over.
        s->fill(0x5A5A5A5Au, 0);
        return s;
    }

    // Draws and presents one complete frame at the given time, which decides the loading dots and
    // the caption's fade and place. A failed assertion here leaves only this helper, not the
    // calling test.
    void frame(float total_time = 100.0f)
    {
        timer.total_time = total_time;
        ASSERT_EQ(begin_scene(), 0);
        draw_frame(app.get());
        end_scene();
        present();
    }

    std::vector<uint8_t> back_buffer() { return read_back_buffer(g_gfx->device, k_width, k_height); }
    static rgb at(const std::vector<uint8_t>& bytes, int x, int y) { return rgb_at(bytes, k_width, x, y); }

    uint32_t render_state(uint32_t state)
    {
        // The odd starting value keeps a query that writes nothing from looking like an expected
        // state such as 0 or 1.
        uint32_t value = 0xDEADu;
        gpu_get_render_state(g_gfx->device, state, &value);
        return value;
    }

    uint32_t stage_state(uint32_t state)
    {
        uint32_t value = 0xDEADu;
        gpu_get_texture_stage_state(g_gfx->device, 0, state, &value);
        return value;
    }
};

// Pixels of a rectangle at least this bright in every channel.
int white_pixels(const std::vector<uint8_t>& frame, int left, int top, int right, int bottom, int level = 200)
{
    int n = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, k_height); ++y)
        for (int x = std::max(left, 0); x < std::min(right, k_width); ++x) {
            const uint8_t* p = &frame[(y * k_width + x) * 4];
            n += p[0] >= level && p[1] >= level && p[2] >= level;
        }
    return n;
}

TEST_F(DrawFrame, StatesFrameColourAndThePictureTimesTheTint)
{
    // Half the width puts the mesh over x 0 to 127, so the sample at x 40 hits the picture and the
    // one at x 200 the cleared background.
    auto cur = scene(solid_texture(200, 100, 40), 0.5f);
    cur->scene.style.bgcolor[0] = 255;
    cur->scene.style.bgcolor[1] = 128;
    cur->scene.style.bgcolor[2] = 64;
    cur->scene.style.color_rgb[1] = 0.5f;  // green halved
    app->current_scene = &cur->scene;
    frame();

    EXPECT_EQ(g_gfx->fvf, 0x1C2u) << "XYZ | DIFFUSE | SPECULAR | TEX1";
    EXPECT_EQ(g_gfx->clear_colour, 0x00FF8040u) << "stored 0 to 255, cleared as the same bytes";
    const struct {
        uint32_t state, value;
    } states[] = {{gpu_rs_cullmode, gpu_cull_none}, {gpu_rs_zfunc, gpu_cmp_always},   {gpu_rs_colorwriteenable, 0xF},
                  {gpu_rs_lighting, 0},            {gpu_rs_specularenable, 1},     {gpu_rs_alphablendenable, 1},
                  {gpu_rs_srcblend, gpu_blend_srcalpha}, {gpu_rs_destblend, gpu_blend_invsrcalpha}};
    for (const auto& s : states) EXPECT_EQ(render_state(s.state), s.value) << "render state " << s.state;
    gpu_matrix m;
    gpu_get_transform(g_gfx->device, gpu_ts_view, &m);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);

    const std::vector<uint8_t> f = back_buffer();
    // The tint is 1, 0.5, 1, so 200, 100, 40 becomes 200, 50, 40.
    expect_rgb(at(f, 40, 100), rgb{200, 50, 40}, 2, "picture times the tint, y down from the top left");
    expect_rgb(at(f, 200, 100), rgb{255, 128, 64}, 0, "the frame colour beside the mesh");
    EXPECT_EQ(alpha_of(cur->vertices[0].diffuse), 255);
}

TEST_F(DrawFrame, CrossFadeDrawsTheScenesAboveATenthOverEachOther)
{
    auto cur = scene(solid_texture(255, 0, 0));
    auto next = scene(solid_texture(0, 0, 255));
    app->current_scene = &cur->scene;
    app->next_scene = &next->scene;
    // The current scene is drawn at 1 - fade and the next one over it at fade. At 0.5 both alphas
    // are 127: red first reaches 127 over black, then keeps 128/255 of that, about 64, under 127
    // of blue. At 0.05 and 0.95 the weaker scene is below a tenth and left out, so the other shows
    // alone at 242.
    const struct {
        float t;
        bool cur_drawn, next_drawn;
        rgb pixel;
    } cases[] = {
        {0.05f, true, false, {242, 0, 0}},
        {0.5f, true, true, {64, 0, 127}},
        {0.95f, false, true, {0, 0, 242}},
    };
    for (const auto& c : cases) {
        // The marker is written again for each case, or an alpha left from the case before would
        // pass for a new draw.
        cur->fill(0x5A5A5A5Au, 0);
        next->fill(0x5A5A5A5Au, 0);
        cur->scene.fade = c.t;
        frame();
        const std::string what = "fade " + std::to_string(c.t);
        EXPECT_EQ(alpha_of(cur->vertices[7].diffuse), c.cur_drawn ? int(255 * (1 - c.t)) : 0x5A) << what;
        EXPECT_EQ(alpha_of(next->vertices[7].diffuse), c.next_drawn ? int(255 * c.t) : 0x5A) << what;
        expect_rgb(at(back_buffer(), 128, 96), c.pixel, 2, what);
    }

    // A next scene that is not ready is not drawn, whatever the fade.
    scene_set_ready(&next->scene, false);
    // Clears the alpha of 242 left by the last case. At fade 0.5 a drawn scene would show 127
    // instead.
    next->fill(0x5A5A5A5Au, 0);
    cur->scene.fade = 0.5f;
    frame();
    EXPECT_EQ(alpha_of(next->vertices[7].diffuse), 0x5A);
}

TEST_F(DrawFrame, OpacityATenthDrawsNothingJustAboveDrawsWithAlpha25)
{
    auto black = scene(solid_texture(0, 0, 0));
    auto white = scene(solid_texture(255, 255, 255));
    app->current_scene = &black->scene;
    // The limit itself is excluded. Just above it the alpha is 255 * 0.100001, about 25.5, cut to
    // 25, and white at that alpha over black gives grey 25.
    const struct {
        float opacity;
        int alpha, grey;
    } cases[] = {{0.1f, 0x5A, 0}, {0.1f + 1e-6f, 25, 25}, {1.0f, 255, 255}};
    for (const auto& c : cases) {
        white->fill(0x5A5A5A5Au, 0);
        // The scene is opened by hand rather than through frame(), because the white mesh has to
        // be drawn after the black one and before the scene ends.
        ASSERT_EQ(begin_scene(), 0);
        draw_frame(app.get());  // the frame's states, and black all over
        draw_scene(&white->scene, app.get(), c.opacity);
        end_scene();
        EXPECT_EQ(alpha_of(white->vertices[0].diffuse), c.alpha) << c.opacity;
        expect_rgb(at(back_buffer(), 128, 96), rgb{c.grey, c.grey, c.grey}, 1, "white at " + std::to_string(c.opacity));
    }
}

TEST_F(DrawFrame, WhiteDrawsTheTintAloneAndSphereTheWaterTexture)
{
    auto white = scene(solid_texture(10, 20, 30), 1.0f, imagewarp_white);
    white->scene.style.color = color_highlights;  // flat dye: 127 grey under white
    app->current_scene = &white->scene;
    frame();
    // The stage passes the vertex colour through and ignores the texture, so the picture's 10, 20,
    // 30 must not show in the pixel.
    EXPECT_EQ(stage_state(gpu_tss_colorop), gpu_top_selectarg1);
    EXPECT_EQ(stage_state(gpu_tss_colorarg1), gpu_ta_diffuse);
    expect_rgb(at(back_buffer(), 128, 96), rgb{127, 127, 127}, 1, "the diffuse grey, no texture");

    auto sphere = scene(solid_texture(10, 20, 30), 1.0f, imagewarp_sphere);
    app->current_scene = &sphere->scene;
    frame();
    // The white scene was drawn just before, so this also shows that the stage returns from
    // selectarg1 to modulate.
    EXPECT_EQ(stage_state(gpu_tss_colorop), gpu_top_modulate);
    // Handle 0 means there is no texture, so this has to hold before the handle is used as an
    // index into the slots.
    ASSERT_NE(app->water_texture, 0);
    gpu_texture* bound = nullptr;
    gpu_get_texture(g_gfx->device, 0, &bound);
    EXPECT_EQ(bound, g_texture_table->slots[app->water_texture]->texture);
    EXPECT_FLOAT_EQ(sphere->vertices[3].tu, 0.5f) << "flat dye: the water texture's centre";
    const rgb water = at(back_buffer(), 128, 96);
    EXPECT_GT(water.b, water.r) << "blue-green water, not the picture";
}

TEST_F(DrawFrame, LoadingScreenUntilTheFirstPictureEvenInThePreview)
{
    // No test scene is assigned here, so the application is still waiting for its first picture.
    // Unlike the caption, the loading text appears in both modes.
    for (run_mode mode : {run_saver, run_preview}) {
        g_host->mode = mode;
        frame(1.2f);
        EXPECT_EQ(g_gfx->clear_colour, 0u);
        const std::vector<uint8_t> f = back_buffer();
        EXPECT_GT(white_pixels(f, 0, 0, k_width, 24), 30) << "the loading text at the top left, mode " << mode;
        EXPECT_EQ(white_pixels(f, 0, 30, k_width, k_height), 0) << mode;
    }
}

TEST_F(DrawFrame, CaptionFadesAndChangesPlaceAndIsNotDrawnInThePreview)
{
    set_caption("HHHH $mode$");
    // Grey 128 is below the brightness limit of 200, so only text is counted as white.
    auto s = scene(solid_texture(128, 128, 128));
    std::snprintf(s->scene.style.name, sizeof s->scene.style.name, "%s", "IIII");
    app->current_scene = &s->scene;
    // The low caption starts 100 pixels above the bottom edge, here at y 92. The two bands
    // searched, 15 to 40 and 92 to 117, do not overlap.
    const int bottom = k_height - 100;
    const struct {
        float t;
        run_mode mode;
        bool top, low;
    } cases[] = {
        {15, run_saver, true, false},   // fully opaque near the top
        {45, run_saver, false, true},   // near the bottom
        {0.5f, run_saver, false, false},  // invisible
        {15, run_preview, false, false},
    };
    for (const auto& c : cases) {
        g_host->mode = c.mode;
        frame(c.t);
        const std::vector<uint8_t> f = back_buffer();
        const std::string what = "T " + std::to_string(c.t) + " mode " + std::to_string(c.mode);
        const int top = white_pixels(f, 15, 15, k_width, 40), low = white_pixels(f, 15, bottom, k_width, bottom + 25);
        EXPECT_EQ(top > 30, c.top) << what << ": " << top;
        EXPECT_EQ(low > 30, c.low) << what << ": " << low;
        // The text starts at 15, 15, so the strips left of and above that point must stay free of
        // white in every case.
        EXPECT_EQ(white_pixels(f, 0, 0, 15, k_height) + white_pixels(f, 0, 0, k_width, 15), 0) << what;
    }

    // The shadow lies two pixels right of and below the text.
    g_host->mode = run_saver;
    // T 15 is the moment of full opacity near the top, where text and shadow contrast most with
    // the picture.
    frame(15);
    const std::vector<uint8_t> f = back_buffer();
    int shadowed = 0, lit = 0;
    for (int y = 15; y < 40; ++y)
        for (int x = 15; x < k_width - 2; ++x) {
            const rgb p = at(f, x, y), q = at(f, x + 2, y + 2);
            // The text's solid ink (D3DX's filtered glyphs stop a little short of white).
            if (p.r < 224 || p.g < 224 || p.b < 224) continue;
            ++lit;
            shadowed += q.r < 90;  // darker than the grey picture
        }
    EXPECT_GT(lit, 30);
    // A quarter is enough, because two pixels right and down from the inside of a stroke often
    // lies more of the text, which covers the shadow there.
    EXPECT_GT(shadowed, lit / 4);
}

}  // namespace
