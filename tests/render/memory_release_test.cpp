// What a scene on screen still holds of the program's own memory: neither the
// decoded picture's pixels nor the texture's system copy, once GL has it; and
// the texture can still be read.
#include "render/gfx_device.h"
#include "render/picture.h"
#include "render/scene_build.h"
#include "render/scene_state.h"
#include "tests/render/offscreen_device.h"
#include "tests/render/picture_fixtures.h"
#include "tests/render/scene_fixture.h"

#include <gtest/gtest.h>

namespace {

class memory_release_test : public scene_fixture::scene_env {
protected:
    bool device = false;
    void SetUp() override
    {
        scene_env::SetUp();
        if (!offscreen_device_available()) GTEST_SKIP() << k_no_offscreen_context;
        use_offscreen_back_buffer(1280, 1024);
        create_device();
        ASSERT_NE(nullptr, g_gfx);
        device = true;
    }
    void TearDown() override
    {
        if (app) app->release();
        if (device) {
            release_device();
            gpu_set_offscreen_size(0, 0);
        }
        scene_env::TearDown();
    }
    void frame()
    {
        ASSERT_EQ(0, begin_scene());
        g_host->hook();
        end_scene();
    }
};

TEST_F(memory_release_test, a_shown_scene_keeps_neither_pixels_nor_the_textures_system_copy)
{
    // An empty catalogue: the built-in picture, 1024 x 768.
    configure(scene_fixture::config_setup{});
    app->create_device_objects();
    timer.total_time = 1.0f;
    timer.dt = 0.02f;
    frame();
    const std::size_t without = mem_private_in_use();

    scene_state* scene = app->next_scene;
    update_image(app.get(), scene);
    ASSERT_TRUE(scene_is_ready(scene));
    frame();  // shown, and the texture sent to GL
    ASSERT_EQ(scene, app->current_scene);
    const std::size_t held = mem_private_in_use() - without;
    // The grid, the mesh and the picture's record; the pixels alone would be more.
    const std::size_t pixel_bytes = 1024 * 768 * 3;
    EXPECT_LT(held, pixel_bytes) << "the scene holds " << held << " bytes";

    // The texture reads back from GL, and its copy goes again at the next frame.
    picture_fixture::image_ptr builtin(load_builtin_photo(nullptr));
    ASSERT_TRUE(builtin);
    gpu_texture* texture = g_texture_table->slots[scene->texture]->texture;
    gpu_locked_rect locked;
    ASSERT_EQ(gpu_ok, gpu_lock_rect(texture, 0, &locked, nullptr, gpu_lock_readonly));
    const uint8_t* last = static_cast<const uint8_t*>(locked.bits) + 2047 * locked.pitch + 2047 * 4;
    const unsigned char* corner = builtin->pixels[0] + (767 * 1024 + 1023) * 3;
    EXPECT_EQ((std::vector<int>{corner[2], corner[1], corner[0], 255}), std::vector<int>(last, last + 4));
    gpu_unlock_rect(texture, 0);
    builtin.reset();
    frame();
    EXPECT_EQ(held, mem_private_in_use() - without);
}

}  // namespace
