// The D3DX font: the face the system's font matcher (fontconfig) gives for the
// name and weight, with other installed faces for the characters it lacks
// (gpu_font_faces), rendered by FreeType into a glyph atlas as glyphs are first
// needed, and drawn as textured quads with its own small program. Text is drawn
// from the rectangle's top-left corner, left-aligned, one line per "\n", every
// glyph on the main face's baseline.
#include "platform/gpu_gl.h"

#include "platform/gpu_font_faces.h"

#include <cstring>
#include <new>

constexpr int k_atlas_size = 512;
constexpr int k_glyph_slots = 1024;  // open addressing by code point
// A full batch is drawn at once and begun again, so this limits the size of one draw call, not the
// length of a text.
constexpr int k_batch_quads = 128;
constexpr int k_floats_per_quad = 6 * 4;  // two triangles of (x, y, u, v)

// One slot of the glyph table. A width of 0 means there is nothing to draw, only an advance; x and
// y then have no meaning.
struct gpu_glyph {
    uint32_t code;
    bool used;
    int16_t x, y, width, height;  // place in the atlas
    int16_t left, top;            // bitmap offset from the pen on the baseline
    int16_t advance;
};

// Created zeroed, which gpu_release_font relies on: GL's delete calls ignore the name 0, so a
// half-built font can be released the same way. The atlas fills in rows called shelves: shelf_x is
// the next free column, shelf_y the top of the current row and shelf_height its tallest glyph so
// far.
struct gpu_font {
    gpu_device* device;
    gpu_font_faces faces;
    GLuint atlas;
    int32_t shelf_x, shelf_y, shelf_height;
    GLuint program, vertex_array, vertex_buffer;
    GLint u_viewport_size, u_colour;
    gpu_glyph glyphs[k_glyph_slots];
    float batch[k_batch_quads * k_floats_per_quad];
    int32_t batch_quads;
};

// Row 0 maps to -1, the first row of the target, so y needs no turning over. In a 640 by 480
// viewport the pixel (320, 120) becomes (0, -0.5).
static const char* const k_text_vertex = R"(#version 330 core
layout(location = 0) in vec4 a_vertex;  // pixel x, y; atlas u, v
uniform vec2 u_viewport_size;
out vec2 v_uv;
void main()
{
    // Pixels of the target, whose rows are stored top first.
    gl_Position = vec4(a_vertex.xy / u_viewport_size * 2.0 - 1.0, 0.0, 1.0);
    v_uv = a_vertex.zw;
}
)";

// The atlas's red channel is the glyph's coverage and scales only the alpha, so edges blend under
// the source-alpha blending that gpu_draw_text sets.
static const char* const k_text_fragment = R"(#version 330 core
in vec2 v_uv;
uniform sampler2D u_atlas;
uniform vec4 u_colour;
out vec4 o_colour;
void main()
{
    o_colour = vec4(u_colour.rgb, u_colour.a * texture(u_atlas, v_uv).r);
}
)";

// Compile results are not asked for one by one: a shader that failed to compile makes the link
// fail, and the caller gets 0.
static GLuint build_program()
{
    const char* sources[2] = {k_text_vertex, k_text_fragment};
    const GLenum kinds[2] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
    const GLuint program = glCreateProgram();
    for (int i = 0; i < 2; ++i) {
        const GLuint shader = glCreateShader(kinds[i]);
        glShaderSource(shader, 1, &sources[i], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        // Only marks the shader while it is attached; it goes away with the program.
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

void gpu_release_font(gpu_font* font)
{
    // A null font is accepted. The GL objects are deleted only if the device's context can be made
    // current, while the faces and the memory are freed either way.
    if (!font) return;
    if (gpu_make_current(font->device)) {
        glDeleteTextures(1, &font->atlas);
        glDeleteProgram(font->program);
        glDeleteVertexArrays(1, &font->vertex_array);
        glDeleteBuffers(1, &font->vertex_buffer);
    }
    gpu_faces_close(&font->faces);
    delete font;
}

gpu_result gpu_create_font(gpu_device* device, int32_t height, uint32_t, uint32_t weight, uint32_t, int32_t italic,
                           uint32_t, uint32_t, uint32_t, uint32_t, const char* face, gpu_font** out)
{
    // Past this check *out is null on every failure, and it is set only once the font is complete.
    // The unnamed parameters are ignored.
    if (!out) return gpu_err_invalid_call;
    *out = nullptr;
    if (!face || !gpu_make_current(device)) return gpu_err_invalid_call;

    gpu_forget_gl_errors();
    gpu_font* font = new (std::nothrow) gpu_font{};
    if (!font) return gpu_err_out_of_memory;
    font->device = device;
    // From here on each failure goes through gpu_release_font, which copes with whatever has been
    // made so far.
    if (!gpu_faces_open(&font->faces, face, weight, italic != 0, height)) {
        gpu_release_font(font);
        return gpu_err_not_available;
    }
    font->program = build_program();
    if (!font->program) {
        gpu_release_font(font);
        return gpu_err_not_available;
    }
    font->u_viewport_size = glGetUniformLocation(font->program, "u_viewport_size");
    font->u_colour = glGetUniformLocation(font->program, "u_colour");
    glUseProgram(font->program);
    // The sampler's unit is kept in the program, so setting it once is enough; drawing binds the
    // atlas to unit 0.
    glUniform1i(glGetUniformLocation(font->program, "u_atlas"), 0);

    glGenTextures(1, &font->atlas);
    glBindTexture(GL_TEXTURE_2D, font->atlas);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Glyphs are drawn one texel to one pixel at whole positions, so nearest filtering returns the
    // coverage exactly and takes nothing from neighbours.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Unpack settings are shared by the whole context; a row length left by another upload would
    // make GL read this block wrongly.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    static const uint8_t k_empty[k_atlas_size * k_atlas_size] = {};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, k_atlas_size, k_atlas_size, 0, GL_RED, GL_UNSIGNED_BYTE, k_empty);

    glGenVertexArrays(1, &font->vertex_array);
    glGenBuffers(1, &font->vertex_buffer);
    // The vertex array keeps this buffer and layout. flush gives the same buffer a new store,
    // which leaves the pointer set here valid.
    glBindVertexArray(font->vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, font->vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof font->batch, nullptr, GL_STREAM_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glBindVertexArray(0);
    // One check covers all the GL calls since gpu_forget_gl_errors.
    if (glGetError() != GL_NO_ERROR) {
        gpu_release_font(font);
        return gpu_err_out_of_video_memory;
    }
    *out = font;
    return gpu_ok;
}

// Renders a glyph into the atlas; false when it has no room (the glyph is then
// drawn as a gap of its advance).
static bool rasterise(gpu_font* font, uint32_t code, gpu_glyph* g)
{
    *g = gpu_glyph{};
    // Metrics are filled in before the atlas is tried, so even a glyph that finds no room has its
    // advance.
    g->code = code;
    FT_UInt index = 0;
    const FT_Face face = gpu_faces_pick(&font->faces, code, &index);
    // Outlines where the face has them: embedded bitmaps may be one bit deep.
    const FT_Int32 flags = FT_LOAD_RENDER | (FT_IS_SCALABLE(face) ? FT_LOAD_NO_BITMAP : 0);
    // A glyph that fails to load counts as done, with no size and no advance, so it is kept in the
    // table and not tried again.
    if (FT_Load_Glyph(face, index, flags) != 0) return true;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    // FreeType gives advances in 64ths of a pixel; adding 32 rounds to the nearest: 467 becomes 7
    // and 480 becomes 8.
    g->advance = static_cast<int16_t>((slot->advance.x + 32) >> 6);
    g->left = static_cast<int16_t>(slot->bitmap_left);
    g->top = static_cast<int16_t>(slot->bitmap_top);
    const int w = static_cast<int>(bitmap.width), h = static_cast<int>(bitmap.rows);
    // Spaces and bitmaps that are not 8-bit grey keep their advance but take no room in the atlas.
    if (w == 0 || h == 0 || bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || w > k_atlas_size) return true;
    // One texel is left free after each glyph and below each shelf. At shelf_x 500 a glyph 12 wide
    // needs 513, so it starts a new shelf under the tallest glyph of this one.
    if (font->shelf_x + w + 1 > k_atlas_size) {
        font->shelf_x = 0;
        font->shelf_y += font->shelf_height + 1;
        font->shelf_height = 0;
    }
    if (font->shelf_y + h > k_atlas_size) return false;
    g->x = static_cast<int16_t>(font->shelf_x);
    g->y = static_cast<int16_t>(font->shelf_y);
    g->width = static_cast<int16_t>(w);
    g->height = static_cast<int16_t>(h);
    font->shelf_x += w + 1;
    if (h > font->shelf_height) font->shelf_height = h;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, font->atlas);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Row length counts pixels, which equals the pitch in bytes as a pixel here is one byte. It
    // goes back to 0 afterwards so that later uploads do not inherit it.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, bitmap.pitch);
    glTexSubImage2D(GL_TEXTURE_2D, 0, g->x, g->y, w, h, GL_RED, GL_UNSIGNED_BYTE, bitmap.buffer);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

// Looks a glyph up by linear probing and renders it on first use. A pointer into the table stays
// good, but spare is overwritten by the next glyph that cannot be kept.
static const gpu_glyph* find_glyph(gpu_font* font, uint32_t code, gpu_glyph* spare)
{
    // The product wraps at 32 bits and its low ten bits choose the slot: code 65 starts at 497 and
    // code 66 at 930.
    uint32_t i = (code * 2654435761u) % k_glyph_slots;
    for (int probe = 0; probe < k_glyph_slots; ++probe, i = (i + 1) % k_glyph_slots) {
        gpu_glyph* g = &font->glyphs[i];
        if (g->used && g->code == code) return g;
        // Glyphs are never removed, so the first unused slot proves that the code is not in the
        // table.
        if (!g->used) {
            // The slot stays unused when the atlas is full, so a smaller glyph may still claim it
            // later.
            if (!rasterise(font, code, g)) break;
            g->used = true;
            return g;
        }
    }
    // No room left to keep it: measured afresh each time, drawn as a gap.
    rasterise(font, code, spare);
    // Cleared because rasterise may have given it a size; gpu_draw_text adds no quad for a width
    // of 0.
    spare->width = spare->height = 0;
    return spare;
}

// Draws the waiting quads with the program, uniforms, texture and blending that are current, so
// gpu_draw_text must have set them beforehand.
static void flush(gpu_font* font)
{
    if (font->batch_quads == 0) return;
    glBindVertexArray(font->vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, font->vertex_buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof font->batch, nullptr, GL_STREAM_DRAW);
    // Only the filled part is uploaded, though the store always has room for a whole batch.
    glBufferSubData(GL_ARRAY_BUFFER, 0, font->batch_quads * k_floats_per_quad * sizeof(float), font->batch);
    glDrawArrays(GL_TRIANGLES, 0, font->batch_quads * 6);
    glBindVertexArray(0);
    font->batch_quads = 0;
}

static void add_quad(gpu_font* font, const gpu_glyph* g, float x, float y)
{
    // Emptied before the copy, so the copy below cannot run past the end of the batch.
    if (font->batch_quads == k_batch_quads) flush(font);
    const float s = 1.0f / k_atlas_size;
    const float x1 = x + g->width, y1 = y + g->height;
    // Texels become fractions of the atlas: a glyph at column 128 with a width of 64 spans u 0.25
    // to 0.375.
    const float u0 = g->x * s, v0 = g->y * s, u1 = (g->x + g->width) * s, v1 = (g->y + g->height) * s;
    const float quad[k_floats_per_quad] = {x, y, u0, v0, x1, y, u1, v0, x, y1, u0, v1,
                                           x1, y, u1, v0, x1, y1, u1, v1, x, y1, u0, v1};
    std::memcpy(font->batch + font->batch_quads * k_floats_per_quad, quad, sizeof quad);
    ++font->batch_quads;
}

// The next character: a well-formed UTF-8 sequence when the bytes start one,
// otherwise the byte itself as Latin-1, so names in either encoding show. Overlong
// forms, surrogates and sequences cut short are not characters: an overlong
// newline must not break the line. Reads no further than `left` bytes.
static uint32_t next_code(const unsigned char* s, int32_t left, int32_t* used)
{
    const unsigned char c = s[0];
    *used = 1;
    int n = 0;
    uint32_t code = 0;
    // The lead byte gives the length and the range of the second byte.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only begin overlong forms. The narrowed ranges
    // below do the same for E0 and F0, while ED stops short of the surrogates and F4 at U+10FFFF.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        code = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        code = c & 0x0Fu;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        code = c & 0x07u;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    }
    // The length is tested before s[1] is read, which keeps the read within `left`. ASCII and
    // stray continuation bytes have n at 0 and return as they are.
    if (n == 0 || n > left || s[1] < low || s[1] > high) return c;
    for (int i = 1; i < n; ++i) {
        // *used is still 1 here, so the bytes after the lead are looked at again as characters of
        // their own.
        if ((s[i] & 0xC0) != 0x80) return c;
        // Each further byte adds six bits: C3 A9 starts as 3 and becomes E9.
        code = (code << 6) | (s[i] & 0x3Fu);
    }
    *used = n;
    return code;
}

// Returns the height of the lines in pixels, or 0 for empty text or an invalid call. A negative
// count means the text ends at its null. A final "\n" counts as one more line, so "a\n" gives two
// line heights.
int32_t gpu_draw_text(gpu_font* font, const char* text, int32_t count, gpu_rect* rect, uint32_t format, uint32_t colour)
{
    if (!font || !text || !rect || !gpu_make_current(font->device)) return 0;
    gpu_device* device = font->device;
    const int32_t length = count < 0 ? static_cast<int32_t>(std::strlen(text)) : count;

    // Binds the target and sets the viewport and colour mask from the tracked states; the lines
    // after it replace what text needs otherwise, so they must follow it.
    gpu_apply_raster_states(device);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glBlendEquation(GL_FUNC_ADD);
    const gpu_viewport& vp = device->viewport;
    // The rectangle is relative to the viewport, while glScissor counts from the target's corner,
    // hence the added origin. This replaces the tracked scissor rectangle.
    if (!(format & gpu_dt_noclip)) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(rect->left + static_cast<GLint>(vp.x), rect->top + static_cast<GLint>(vp.y), rect->right - rect->left,
                  rect->bottom - rect->top);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    glUseProgram(font->program);
    // A size of 0 is replaced by 1 so that the shader does not divide by zero.
    glUniform2f(font->u_viewport_size, static_cast<float>(vp.width ? vp.width : 1),
                static_cast<float>(vp.height ? vp.height : 1));
    // The colour is a word with alpha in the top byte: 0x80FF0000 is red at about half opacity.
    glUniform4f(font->u_colour, ((colour >> 16) & 0xFF) / 255.0f, ((colour >> 8) & 0xFF) / 255.0f,
                (colour & 0xFF) / 255.0f, (colour >> 24) / 255.0f);
    glActiveTexture(GL_TEXTURE0);
    // A sampler object left on unit 0 would override the atlas's own nearest filtering.
    glBindSampler(0, 0);
    glBindTexture(GL_TEXTURE_2D, font->atlas);

    const unsigned char* s = reinterpret_cast<const unsigned char*>(text);
    int32_t pen_x = rect->left, line_top = rect->top, lines = length > 0 ? 1 : 0;
    gpu_glyph spare;
    for (int32_t i = 0; i < length;) {
        int32_t used = 1;
        const uint32_t code = next_code(s + i, length - i, &used);
        i += used;
        // Dropped, so "\r\n" breaks the line only once.
        if (code == '\r') continue;
        if (code == '\n') {
            pen_x = rect->left;
            line_top += font->faces.line_height;
            ++lines;
            continue;
        }
        // May upload a new glyph while earlier quads still wait. They are not disturbed, as each
        // glyph gets its own place in the atlas.
        const gpu_glyph* g = find_glyph(font, code, &spare);
        // top is the height above the baseline, so with the line at 100, an ascent of 15 and a top
        // of 12 the quad starts at row 103.
        if (g->width > 0)
            add_quad(font, g, static_cast<float>(pen_x + g->left),
                     static_cast<float>(line_top + font->faces.ascent - g->top));
        pen_x += g->advance;
    }
    // Draws the last, partly filled batch; otherwise its quads would wait and appear with the next
    // text's colour.
    flush(font);
    return lines * font->faces.line_height;
}

// A null font yields all zeros, and a null out is ignored.
void gpu_get_font_fallback_stats(const gpu_font* font, gpu_font_fallback_stats* out)
{
    if (!out) return;
    *out = gpu_font_fallback_stats{};
    if (!font) return;
    out->searches = font->faces.searches;
    // Counts only the fallback entries that hold an open face.
    for (const gpu_fallback_face& f : font->faces.fallbacks) out->faces += f.face ? 1 : 0;
    out->missing = font->faces.missing_count;
}
