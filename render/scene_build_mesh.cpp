// Building a scene, the parts without threads or device: which picture, the
// texture's texels, the grid's size, where the mesh lies, its vertices and its
// triangle strip.
#include "render/scene_build.h"

#include "fluid/fluid_grid.h"
#include "host/fast_sqrt.h"
#include "render/decoded_image.h"
#include "render/scene_state.h"

#include <cstring>

// A small catalogue shares the divisor 10: with 4 pictures, draws 0, 10 and 20 give the turn to
// the built-in one. With 25 pictures the divisor is 26, so it comes up about as often as each of
// the others.
bool builtin_takes_turn(uint32_t count, int draw)
{
    if (count == 0) return true;
    const uint64_t turn = count + 1 > 10 ? static_cast<uint64_t>(count) + 1 : 10;
    return static_cast<uint64_t>(draw) % turn == 0;
}

// Steps three entries back and wraps into 0 to count - 1. With 10 entries, position 5 gives 2 and
// position 1 gives 8. The count must not be zero, as it is the divisor.
int32_t resume_position(uint32_t count, int32_t position)
{
    const int64_t n = count;
    const int64_t r = (n + position - 3) % n;
    // The remainder takes the sign of the dividend: with 2 entries and position 0 it is -1, and
    // adding the count gives 1.
    return static_cast<int32_t>(r < 0 ? r + n : r);
}

// Check a picture here before resampling or placing it: those steps divide by its sides and treat
// a component count other than 1 or 3 as four bytes per pixel.
bool picture_is_usable(const decoded_image* picture)
{
    if (!picture || !picture->pixels[0] || picture->width <= 0 || picture->height <= 0) return false;
    return picture->components == 1 || picture->components == 3 || picture->components == 4;
}

// ---------------------------------------------------------------------------
// Resampling

namespace {

inline void texel_rgb(const unsigned char* s, unsigned char* d) { std::memcpy(d, s, 3); }

inline void texel_grey(const unsigned char* s, unsigned char* d) { d[0] = d[1] = d[2] = s[0]; }

// Adding 127 before the division rounds to nearest: 101 at alpha 128 is 12928 / 255, about 50.7,
// and gives 51 instead of 50.
inline void texel_rgba(const unsigned char* s, unsigned char* d)
{
    const unsigned a = s[3];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<unsigned char>((s[c] * a + 127) / 255);
}

// In the inverted form 255 means no ink, so colour times key is directly the light left: 255 with
// key 255 stays white, and key 0 gives black.
inline void texel_cmyk(const unsigned char* s, unsigned char* d)
{
    const unsigned k = s[3];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<unsigned char>((s[c] * k + 127) / 255);
}

// The conversion is a template argument, so the pixel format is chosen once per picture and not
// tested again for each texel.
template <void (*texel)(const unsigned char*, unsigned char*)>
void resample_rows(const decoded_image* picture, const uint32_t* column_offset, float step, unsigned char* out)
{
    const int32_t bpp = picture->components;
    // Source rows are taken as packed without padding. The width is widened before multiplying so
    // that the byte count is not computed in 32 bits.
    const std::size_t row_bytes = static_cast<std::size_t>(picture->width) * bpp;
    const std::size_t out_row = static_cast<std::size_t>(k_texture_side) * 3;
    // No source row is -1, so the first output row is always converted and the copy below never
    // reaches in front of the buffer.
    int32_t previous_sy = -1;
    for (int32_t y = 0; y < k_texture_side; ++y) {
        int32_t sy = static_cast<int32_t>(static_cast<float>(y) * step);
        // For a 1024 x 768 picture the step is 0.5, so output row 1535 reads source row 767, and
        // rows 1536 to 2047 are held there by this limit.
        if (sy > picture->height - 1) sy = picture->height - 1;
        unsigned char* d = out + y * out_row;
        // Past the shorter side, and for small pictures, rows repeat.
        if (sy == previous_sy) {
            std::memcpy(d, d - out_row, out_row);
            continue;
        }
        previous_sy = sy;
        const unsigned char* s = picture->pixels[0] + sy * row_bytes;
        for (int32_t x = 0; x < k_texture_side; ++x, d += 3) texel(s + column_offset[x], d);
    }
}

}  // namespace

void resample_picture(const decoded_image* picture, bool cmyk, unsigned char* out)
{
    const int32_t w = picture->width, h = picture->height;
    // One step serves both axes, which keeps the picture's proportions in the square texture;
    // place_mesh limits max_u and max_v to the part filled this way.
    const float step = static_cast<float>(w > h ? w : h) / static_cast<float>(k_texture_side);
    uint32_t column_offset[k_texture_side];
    for (int32_t x = 0; x < k_texture_side; ++x) {
        int32_t sx = static_cast<int32_t>(static_cast<float>(x) * step);
        if (sx > w - 1) sx = w - 1;
        column_offset[x] = static_cast<uint32_t>(sx * picture->components);
    }
    switch (picture->components) {
    case 1: resample_rows<texel_grey>(picture, column_offset, step, out); break;
    case 3: resample_rows<texel_rgb>(picture, column_offset, step, out); break;
    default:
        // The flag matters only for four components; grey and RGB pictures ignore it.
        if (cmyk) resample_rows<texel_cmyk>(picture, column_offset, step, out);
        else resample_rows<texel_rgba>(picture, column_offset, step, out);
        break;
    }
}

// ---------------------------------------------------------------------------
// Grid and mesh

grid_dims grid_size_for(int32_t width, int32_t height, int32_t detail)
{
    // Rows times columns comes to about the detail: for 1024 x 768 and 15000, p is 11250 and its
    // root about 106.07, giving 106 rows and 141 columns.
    if (detail > k_max_grid_cells) detail = k_max_grid_cells;
    const float a = static_cast<float>(static_cast<uint32_t>(width)) / static_cast<float>(static_cast<uint32_t>(height));
    const float p = (1.0f / a) * static_cast<float>(detail);
    // The table root wants a non-negative number; a negative detail is no detail.
    const float s = p > 0.0f ? fast_sqrt(p) : 0.0f;
    grid_dims g{static_cast<int32_t>(s), static_cast<int32_t>(s * a)};
    // Besides the fluid's need for an inner cell, this keeps the divisors rows - 1 and cols - 1 in
    // the mesh code above zero.
    if (g.rows < k_min_grid_side) g.rows = k_min_grid_side;
    if (g.cols < k_min_grid_side) g.cols = k_min_grid_side;
    // The shorter side held at three cells can take a sliver of a picture past
    // the limit; the longer side then gives way.
    if (static_cast<int64_t>(g.rows) * g.cols > k_max_grid_cells) {
        // The division rounds down, so the product cannot pass the limit again.
        if (g.cols >= g.rows) g.cols = k_max_grid_cells / g.rows;
        else g.rows = k_max_grid_cells / g.cols;
    }
    return g;
}

// Starts at full screen height, shrinks both sides by one ratio if too wide, then centres. A 2:1
// picture on 1024 x 768 starts as 1536 x 768, becomes 1024 x 512 and lies 128 pixels down, with
// max_v 0.5.
mesh_placement place_mesh(int32_t width, int32_t height, float screen_width, float screen_height)
{
    const float a = static_cast<float>(static_cast<uint32_t>(width)) / static_cast<float>(static_cast<uint32_t>(height));
    mesh_placement p{};
    if (a > 1.0f) {
        p.max_u = 1.0f;
        p.max_v = 1.0f / a;
    } else {
        p.max_u = a;
        p.max_v = 1.0f;
    }
    float w = a * screen_height, h = screen_height;
    // One shrink normally suffices; rounding may ask for another, never many.
    for (int i = 0; i < 4 && screen_width < w; ++i) {
        const float r = screen_width / w;
        w *= r;
        h *= r;
    }
    for (int i = 0; i < 4 && screen_height < h; ++i) {
        const float r = screen_height / h;
        h *= r;
        w *= r;
    }
    p.x0 = w < screen_width ? (screen_width - w) * 0.5f : 0.0f;
    p.y0 = h < screen_height ? (screen_height - h) * 0.5f : 0.0f;
    p.w = w;
    p.h = h;
    return p;
}

void build_vertices(mesh_vertex* vertices, float* rest_u, float* rest_v, grid_dims grid,
                    const mesh_placement& placement)
{
    // Dividing by the last index makes the outermost vertices land exactly on the picture's edges,
    // at fractions 0 and 1.
    const float last_col = static_cast<float>(grid.cols - 1), last_row = static_cast<float>(grid.rows - 1);
    for (int32_t r = 0; r < grid.rows; ++r) {
        const float fy = static_cast<float>(r) / last_row;
        for (int32_t c = 0; c < grid.cols; ++c) {
            const float fx = static_cast<float>(c) / last_col;
            const std::size_t i = static_cast<std::size_t>(r) * grid.cols + c;
            mesh_vertex& v = vertices[i];
            v.x = placement.w * fx + placement.x0;
            v.y = placement.h * fy + placement.y0;
            v.z = 0.0f;
            v.diffuse = 0xFFFFFFFFu;
            v.specular = 0;
            // tu and tv are the drawing's, written before every draw.
            v.tu = 0.0f;
            v.tv = 0.0f;
            rest_u[i] = placement.max_u * fx;
            rest_v[i] = placement.max_v * fy;
            v.rest_tu = rest_u[i];
            v.rest_tv = rest_v[i];
        }
    }
}

// Uses the same position formulas as build_vertices, so a moved mesh matches a newly built one. A
// scene lacking its picture, vertices or grid is left alone.
void place_scene(scene_state* scene, int32_t screen_width, int32_t screen_height)
{
    if (!scene->picture || !scene->vertices || !scene->grid) return;
    if (scene->placed_width == screen_width && scene->placed_height == screen_height) return;
    const mesh_placement p = place_mesh(scene->picture->width, scene->picture->height,
                                        static_cast<float>(screen_width), static_cast<float>(screen_height));
    const int32_t rows = scene->grid->rows, cols = scene->grid->cols;
    const float last_col = static_cast<float>(cols - 1), last_row = static_cast<float>(rows - 1);
    for (int32_t r = 0; r < rows; ++r) {
        const float fy = static_cast<float>(r) / last_row;
        for (int32_t c = 0; c < cols; ++c) {
            mesh_vertex& v = scene->vertices[static_cast<std::size_t>(r) * cols + c];
            v.x = p.w * (static_cast<float>(c) / last_col) + p.x0;
            v.y = p.h * fy + p.y0;
        }
    }
    // Recorded after the vertices have moved, so a further call with this size returns early.
    scene->placed_width = screen_width;
    scene->placed_height = screen_height;
}

// An upper bound for allocating: a 3 x 3 grid gets room for 26 indices, while the strip writes 14.
uint32_t index_room(grid_dims grid)
{
    const uint32_t n = static_cast<uint32_t>(grid.rows) * static_cast<uint32_t>(grid.cols);
    return 2 * n + 4 * static_cast<uint32_t>(grid.rows - 1);
}

// Zigzags between each row and the one below: a 3 x 3 grid gives 0 3 1 4 2 5, the join 5 3, then 3
// 6 4 7 5 8. Indices are 16 bits wide, so the grid may hold at most 65536 vertices.
uint32_t build_index_strip(uint16_t* indices, grid_dims grid)
{
    const uint32_t cols = static_cast<uint32_t>(grid.cols);
    const uint32_t rows = static_cast<uint32_t>(grid.rows);
    uint32_t count = 0;
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            indices[count++] = static_cast<uint16_t>(r * cols + c);
            indices[count++] = static_cast<uint16_t>((r + 1) * cols + c);
        }
        // The last band needs no join. Elsewhere a band and its join add 2 cols + 2 indices, an
        // even number, so each band starts with the same winding.
        if (r + 2 < rows) {
            // Repeat the last vertex and the first of the next strip row: the
            // triangles between them are degenerate, so one strip covers the mesh.
            indices[count++] = static_cast<uint16_t>((r + 2) * cols - 1);
            indices[count++] = static_cast<uint16_t>((r + 1) * cols);
        }
    }
    return count;
}
