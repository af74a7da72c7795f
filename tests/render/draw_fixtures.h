// A scene made by hand for the drawing tests: a grid record over arrays the test
// owns, and a mesh laid over a rectangle of the back buffer with the strip that
// scene building makes.
#pragma once

#include "fluid/fluid_grid.h"
#include "render/scene_state.h"

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

// Ints rather than bytes, so that a failed check prints numbers and not characters.
struct bgr {
    int b, g, r;
    bool operator==(const bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};

// Reads the bytes in memory order. On a little-endian machine 0x5A112233 gives b 0x33, g 0x22, r
// 0x11, and alpha_of gives 0x5A.
inline bgr bytes_of(uint32_t colour)
{
    uint8_t c[4];
    std::memcpy(c, &colour, 4);
    return bgr{c[0], c[1], c[2]};
}

inline int alpha_of(uint32_t colour)
{
    uint8_t c[4];
    std::memcpy(c, &colour, 4);
    return c[3];
}

inline std::ostream& operator<<(std::ostream& out, const bgr& c)
{
    return out << "(b " << c.b << ", g " << c.g << ", r " << c.r << ")";
}

// The grid and the scene hold raw pointers into this object's own vectors and grid. That is why
// copying is deleted, and why a test that replaces a vector's storage has to set the pointer
// again.
struct test_scene {
    int32_t rows, cols;
    fluid_grid grid{};
    std::vector<float> u, v, arrays[k_max_channels];
    std::vector<mesh_vertex> vertices;
    std::vector<uint16_t> indices;
    std::vector<float> rest_u, rest_v;
    scene_state scene{};

    // Colours start as sentinels (diffuse 0x5A5A5A5A, specular 0xA5A5A5A5) and
    // texture coordinates as -7, so a test sees what a pass wrote.
    test_scene(int32_t rows_, int32_t cols_, int32_t imagewarp, int32_t color, float left = 0, float top = 0,
               float width = 1, float height = 1)
        : rows(rows_), cols(cols_)
    {
        const std::size_t n = static_cast<std::size_t>(rows) * cols;
        u.assign(n, 0.0f);
        v.assign(n, 0.0f);
        grid.rows = rows;
        grid.cols = cols;
        grid.u = u.data();
        grid.v = v.data();
        // The dye has to be the first channel, since rho() reads arrays[0].
        add_channel();  // dye
        vertices.resize(n);
        rest_u.resize(n);
        rest_v.resize(n);
        for (int32_t r = 0; r < rows; ++r)
            for (int32_t c = 0; c < cols; ++c) {
                // A single row or column would divide by zero here, so its fraction is 0.
                const float fx = cols > 1 ? c / float(cols - 1) : 0, fy = rows > 1 ? r / float(rows - 1) : 0;
                const std::size_t i = static_cast<std::size_t>(r) * cols + c;
                rest_u[i] = fx;
                rest_v[i] = fy * 0.75f;
                vertices[i] = mesh_vertex{left + width * fx, top + height * fy, 0, 0x5A5A5A5Au, 0xA5A5A5A5u,
                                          -7, -7, rest_u[i], rest_v[i]};
            }
        // One strip for the whole mesh: the two extra indices repeat the end of one row and the
        // start of the next, which gives triangles without area between rows. With 3 rows of 2 the
        // list is 0 2 1 3, 3 2, 2 4 3 5. Indices are 16 bits, so rows * cols may not exceed 65536.
        for (int32_t r = 0; r + 1 < rows; ++r) {
            for (int32_t c = 0; c < cols; ++c) {
                indices.push_back(uint16_t(r * cols + c));
                indices.push_back(uint16_t((r + 1) * cols + c));
            }
            if (r < rows - 2) {
                indices.push_back(uint16_t((r + 2) * cols - 1));
                indices.push_back(uint16_t((r + 1) * cols));
            }
        }
        // The pointers are taken after the last push_back, which could have moved the indices.
        scene.grid = &grid;
        scene.vertices = vertices.data();
        scene.vertex_count = static_cast<uint32_t>(n);
        scene.indices = indices.data();
        scene.index_count = static_cast<uint32_t>(indices.size());
        scene.rest_u = rest_u.data();
        scene.rest_v = rest_v.data();
        scene.style.imagewarp = imagewarp;
        scene.style.color = color;
        scene.style.warp_channel_u = scene.style.warp_channel_v = -1;
        scene.style.hue_channel = scene.style.hue_density_channel = -1;
        scene_set_ready(&scene, true);
    }
    test_scene(const test_scene&) = delete;
    test_scene& operator=(const test_scene&) = delete;

    // Returns the new channel's index. arrays has k_max_channels places, and the dye already uses
    // one.
    int32_t add_channel()
    {
        const int32_t k = grid.channel_count++;
        arrays[k].assign(static_cast<std::size_t>(rows) * cols, 0.0f);
        grid.channel[k] = arrays[k].data();
        return k;
    }
    float& rho(int32_t r, int32_t c) { return arrays[0][static_cast<std::size_t>(r) * cols + c]; }
    mesh_vertex& at(int32_t r, int32_t c) { return vertices[static_cast<std::size_t>(r) * cols + c]; }
    // Every vertex's colours.
    void fill(uint32_t diffuse, uint32_t specular)
    {
        for (mesh_vertex& m : vertices) {
            m.diffuse = diffuse;
            m.specular = specular;
        }
    }
};
