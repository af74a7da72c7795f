// A current scene on a small grid, with the host's timer, input and run mode
// in the test's hands.
#pragma once

#include "fluid/fluid_grid.h"
#include "fluid/sprites.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/host_settings.h"
#include "host/input.h"
#include "host/random.h"
#include "render/scene_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

class sprite_stage : public testing::Test {
protected:
    void SetUp() override
    {
        saved = *g_host;
        g_host->timer = &timer;
        g_host->input = &input;
        g_host->mode = run_saver;
        g_host->back_buffer_width = 640;
        g_host->back_buffer_height = 480;
        random_seed(1);
        use_grid(41, 31);
    }
    void TearDown() override { *g_host = saved; }

    // A fresh scene on a cols x rows grid, every kind enabled, none chosen.
    void use_grid(int32_t cols, int32_t rows)
    {
        scene = std::make_unique<scene_state>();
        grid = fluid_grid{};
        grid.cols = cols;
        grid.rows = rows;
        scene->grid = &grid;
        scene->sprite_choice = -1;
        std::memset(scene->style.sprites, 1, sizeof scene->style.sprites);
        const std::size_t n = static_cast<std::size_t>(cols) * rows;
        dye.assign(n, 0.0f);
        u.assign(n, 0.0f);
        v.assign(n, 0.0f);
    }

    // The mesh the picture is drawn on: cols x rows vertices spanning the
    // rectangle (left, top) - (left + width, top + height) in back-buffer pixels.
    void use_mesh(float left, float top, float width, float height)
    {
        mesh.assign(static_cast<std::size_t>(grid.cols) * grid.rows, mesh_vertex{});
        const float last_col = grid.cols > 1 ? static_cast<float>(grid.cols - 1) : 1.0f;
        const float last_row = grid.rows > 1 ? static_cast<float>(grid.rows - 1) : 1.0f;
        for (int32_t r = 0; r < grid.rows; ++r)
            for (int32_t c = 0; c < grid.cols; ++c) {
                mesh_vertex& m = mesh[static_cast<std::size_t>(r) * grid.cols + c];
                m.x = left + width * static_cast<float>(c) / last_col;
                m.y = top + height * static_cast<float>(r) / last_row;
            }
        scene->vertices = mesh.data();
        scene->vertex_count = static_cast<uint32_t>(mesh.size());
    }

    // One frame of the stage at total time t (no tick set unless asked).
    void frame_at(double t, float dt = 1.0f / 60.0f, bool five_per_second = false)
    {
        timer.total_time = t;
        timer.dt = dt;
        std::memset(timer.ticks, 0, sizeof timer.ticks);
        timer.ticks[tick_5] = five_per_second ? 1 : 0;
        choose_sprite_kind(&app, scene.get());
        move_sprites(scene.get());
    }

    // Runs `kind` (chosen directly) at time t, after a frame just before it
    // so that movement velocities have a previous position.
    void run_kind_at(int kind, double t, float dt = 1.0f / 60.0f)
    {
        scene->sprite_choice = kind;
        frame_at(t - dt, dt);
        frame_at(t, dt);
    }

    // Enables only `kind` and draws until the choice takes it; nothing moves yet.
    void choose_only(int kind)
    {
        std::memset(scene->style.sprites, 0, sizeof scene->style.sprites);
        scene->style.sprites[kind] = 1;
        std::memset(app.kinds_used, 0, sizeof app.kinds_used);
        for (int i = 0; i < 50 && scene->sprite_choice < 0; ++i)
            choose_sprite_kind(&app, scene.get());
        ASSERT_EQ(scene->sprite_choice, kind);
    }

    float x(int k) const { return scene->sprite_position[k][0]; }
    float y(int k) const { return scene->sprite_position[k][1]; }
    float vx(int k) const { return scene->sprite_velocity[k][0]; }
    float vy(int k) const { return scene->sprite_velocity[k][1]; }

    std::size_t cell(int32_t col, int32_t row) const
    {
        return static_cast<std::size_t>(row) * grid.cols + col;
    }

    host_settings saved{};
    frame_timer timer{};
    input_state input{};
    cls_corvane app;
    fluid_grid grid{};
    std::unique_ptr<scene_state> scene;
    std::vector<float> dye, u, v;
    std::vector<mesh_vertex> mesh;
};
