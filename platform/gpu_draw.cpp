// Drawing: the tracked states become GL's viewport, scissor, blend, depth, cull and
// mask states; Clear; and DrawIndexedPrimitiveUP, whose vertices and indices
// stream into buffers.
#include "platform/gpu_gl.h"

#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------
// States to GL

static GLenum gl_blend(uint32_t factor)
{
    // Blend factors that are not listed, gpu_blend_one among the listed ones aside, also come out
    // as GL_ONE, so glBlendFunc is never handed an invalid enum.
    switch (factor) {
    case gpu_blend_zero: return GL_ZERO;
    case gpu_blend_one: return GL_ONE;
    case gpu_blend_srccolor: return GL_SRC_COLOR;
    case gpu_blend_invsrccolor: return GL_ONE_MINUS_SRC_COLOR;
    case gpu_blend_srcalpha: return GL_SRC_ALPHA;
    case gpu_blend_invsrcalpha: return GL_ONE_MINUS_SRC_ALPHA;
    case gpu_blend_destalpha: return GL_DST_ALPHA;
    case gpu_blend_invdestalpha: return GL_ONE_MINUS_DST_ALPHA;
    case gpu_blend_destcolor: return GL_DST_COLOR;
    case gpu_blend_invdestcolor: return GL_ONE_MINUS_DST_COLOR;
    case gpu_blend_srcalphasat: return GL_SRC_ALPHA_SATURATE;
    default: return GL_ONE;
    }
}

// Anything but the four listed operations falls back to GL_FUNC_ADD, the plain sum of source and
// destination.
static GLenum gl_blend_op(uint32_t op)
{
    switch (op) {
    case gpu_blendop_subtract: return GL_FUNC_SUBTRACT;
    case gpu_blendop_revsubtract: return GL_FUNC_REVERSE_SUBTRACT;
    case gpu_blendop_min: return GL_MIN;
    case gpu_blendop_max: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

// An unlisted function becomes GL_ALWAYS, so a depth test with such a state passes every pixel
// instead of raising a GL error.
static GLenum gl_compare(uint32_t func)
{
    switch (func) {
    case gpu_cmp_never: return GL_NEVER;
    case gpu_cmp_less: return GL_LESS;
    case gpu_cmp_equal: return GL_EQUAL;
    case gpu_cmp_lessequal: return GL_LEQUAL;
    case gpu_cmp_greater: return GL_GREATER;
    case gpu_cmp_notequal: return GL_NOTEQUAL;
    case gpu_cmp_greaterequal: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

// A rectangle of the target for glViewport and glScissor (its rows are stored top first).
static void gl_rect(int32_t left, int32_t top, int32_t right, int32_t bottom, GLint* out)
{
    // GL wants an origin and a size, not two corners. As row 0 is the top row here, top goes in as
    // y without turning it over: (10, 20, 110, 70) gives x 10, y 20, width 100, height 50.
    out[0] = left;
    out[1] = top;
    out[2] = right - left;
    out[3] = bottom - top;
}

// Writes each of these GL states in full from the tracked ones, in both their on and off form.
// gpu_clear and gpu_draw_text rely on this: they change masks, scissor, blending and tests after
// calling it and do not put them back, because the next draw calls it again.
void gpu_apply_raster_states(gpu_device* device)
{
    const uint32_t* rs = device->render_states;
    const gpu_viewport& vp = device->viewport;
    glBindFramebuffer(GL_FRAMEBUFFER, device->target.framebuffer);
    GLint r[4];
    gl_rect(static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
            static_cast<int32_t>(vp.y + vp.height), r);
    glViewport(r[0], r[1], r[2], r[3]);
    glDepthRange(vp.min_z, vp.max_z);
    if (rs[gpu_rs_scissortestenable]) {
        // The rectangle is read only while the test is on; a stale one does no harm when it is
        // off.
        const gpu_rect& s = device->scissor;
        gl_rect(s.left, s.top, s.right, s.bottom, r);
        glEnable(GL_SCISSOR_TEST);
        glScissor(r[0], r[1], r[2], r[3]);
    } else {
        glDisable(GL_SCISSOR_TEST);
    }
    if (rs[gpu_rs_zenable] != gpu_zb_false) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(gl_compare(rs[gpu_rs_zfunc]));
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // Matters only with the depth test on; GL writes no depth while GL_DEPTH_TEST is disabled.
    glDepthMask(rs[gpu_rs_zwriteenable] ? GL_TRUE : GL_FALSE);
    // The winding as it looks on the screen; turned over in the target's row order.
    if (rs[gpu_rs_cullmode] == gpu_cull_cw || rs[gpu_rs_cullmode] == gpu_cull_ccw) {
        // Since rows run top first, a triangle that is clockwise on the screen is
        // counter-clockwise to GL, and so front-facing under GL_CCW. Culling gpu_cull_ccw
        // therefore drops GL_BACK, and gpu_cull_cw drops GL_FRONT.
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(rs[gpu_rs_cullmode] == gpu_cull_ccw ? GL_BACK : GL_FRONT);
    } else {
        glDisable(GL_CULL_FACE);
    }
    if (rs[gpu_rs_alphablendenable]) {
        glEnable(GL_BLEND);
        glBlendFunc(gl_blend(rs[gpu_rs_srcblend]), gl_blend(rs[gpu_rs_destblend]));
        glBlendEquation(gl_blend_op(rs[gpu_rs_blendop]));
    } else {
        glDisable(GL_BLEND);
    }
    const uint32_t mask = rs[gpu_rs_colorwriteenable];
    glColorMask((mask & gpu_colorwrite_red) != 0, (mask & gpu_colorwrite_green) != 0, (mask & gpu_colorwrite_blue) != 0,
                (mask & gpu_colorwrite_alpha) != 0);
    if (rs[gpu_rs_multisampleantialias]) glEnable(GL_MULTISAMPLE);
    else glDisable(GL_MULTISAMPLE);
}

// ---------------------------------------------------------------------------
// Clear

gpu_result gpu_clear(gpu_device* device, uint32_t rect_count, const gpu_rect* rects, uint32_t flags, uint32_t colour,
                     float z, uint32_t stencil)
{
    // A rectangle count without a rectangle pointer is refused; a count of zero is valid and means
    // the whole area.
    if (!gpu_make_current(device) || (rect_count && !rects)) return gpu_err_invalid_call;
    // At least one buffer must be named, and a bit outside the three known ones fails the call
    // before any GL state changes.
    if (flags == 0 || (flags & ~(gpu_clear_target | gpu_clear_zbuffer | gpu_clear_stencil))) return gpu_err_invalid_call;
    const bool has_depth = device->target.depth != 0;
    // Stencil bits exist only in the D24S8 depth buffer, so asking to clear stencil with another
    // depth format is an invalid call, not a silent skip.
    const bool has_stencil = has_depth && device->params.auto_depth_stencil_format == gpu_fmt_d24s8;
    if (((flags & gpu_clear_zbuffer) && !has_depth) || ((flags & gpu_clear_stencil) && !has_stencil))
        return gpu_err_invalid_call;

    // GL errors stay set until read. Older ones are dropped here so that the glGetError at the end
    // speaks for this call alone.
    gpu_forget_gl_errors();
    gpu_apply_raster_states(device);
    // Clear fills the viewport (and the scissor rectangle when the test is on),
    // whatever the write masks say.
    const gpu_viewport& vp = device->viewport;
    gpu_rect area{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                  static_cast<int32_t>(vp.y + vp.height)};
    // Intersects the viewport with the scissor rectangle by moving each edge inwards; the result
    // may be empty, which the loop below deals with.
    if (device->render_states[gpu_rs_scissortestenable]) {
        const gpu_rect& s = device->scissor;
        if (s.left > area.left) area.left = s.left;
        if (s.top > area.top) area.top = s.top;
        if (s.right < area.right) area.right = s.right;
        if (s.bottom < area.bottom) area.bottom = s.bottom;
    }
    // glClear obeys the write masks, so they are opened first. This has to come after
    // gpu_apply_raster_states, which would set the tracked masks again.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    float rgba[4];
    gpu_colour_to_floats(colour, rgba);
    glClearColor(rgba[0], rgba[1], rgba[2], rgba[3]);
    glClearDepth(z);
    glClearStencil(static_cast<GLint>(stencil));
    GLbitfield bits = 0;
    if (flags & gpu_clear_target) bits |= GL_COLOR_BUFFER_BIT;
    if (flags & gpu_clear_zbuffer) bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & gpu_clear_stencil) bits |= GL_STENCIL_BUFFER_BIT;
    // glClear ignores the viewport but obeys the scissor box, so the box carries the area even
    // when the tracked scissor test is off.
    glEnable(GL_SCISSOR_TEST);
    // Without rectangles the loop still runs once, with the area itself.
    const uint32_t count = rect_count ? rect_count : 1;
    for (uint32_t i = 0; i < count; ++i) {
        gpu_rect c = area;
        if (rect_count) {
            // For example, an area of (100, 100, 200, 200) and a rectangle of (150, 50, 300, 150)
            // leave (150, 100, 200, 150), which is a scissor box at 150, 100 of 50 by 50.
            const gpu_rect& q = rects[i];
            if (q.left > c.left) c.left = q.left;
            if (q.top > c.top) c.top = q.top;
            if (q.right < c.right) c.right = q.right;
            if (q.bottom < c.bottom) c.bottom = q.bottom;
        }
        // Nothing is left to clear here, and a negative width or height would make glScissor raise
        // an error and fail the whole call. If all rectangles end up empty the result is still
        // gpu_ok.
        if (c.right <= c.left || c.bottom <= c.top) continue;
        GLint r[4];
        gl_rect(c.left, c.top, c.right, c.bottom, r);
        glScissor(r[0], r[1], r[2], r[3]);
        glClear(bits);
    }
    return glGetError() == GL_NO_ERROR ? gpu_ok : gpu_err_fail;
}

// ---------------------------------------------------------------------------
// DrawIndexedPrimitiveUP: the caller's vertices and indices stream into buffers
// that keep their size from draw to draw.

static uint32_t index_count(uint32_t primitive, uint32_t count, GLenum* mode)
{
    // Turns a primitive count into an index count: 10 triangles need 30 indices as a list but 12
    // as a strip or fan. An unknown type returns 0 and leaves *mode alone; the caller rejects that
    // 0.
    switch (primitive) {
    case gpu_pt_pointlist: *mode = GL_POINTS; return count;
    case gpu_pt_linelist: *mode = GL_LINES; return count * 2;
    case gpu_pt_linestrip: *mode = GL_LINE_STRIP; return count + 1;
    case gpu_pt_trianglelist: *mode = GL_TRIANGLES; return count * 3;
    case gpu_pt_trianglestrip: *mode = GL_TRIANGLE_STRIP; return count + 2;
    case gpu_pt_trianglefan: *mode = GL_TRIANGLE_FAN; return count + 2;
    default: return 0;
    }
}

// Copies the data to the start of the buffer and leaves the buffer bound to kind. The element
// array binding belongs to the bound vertex array, so the right one must be bound before this is
// called for indices.
static void stream(GLenum kind, GLuint buffer, std::size_t* capacity, const void* data, std::size_t size)
{
    glBindBuffer(kind, buffer);
    // Grows by half as much again and never shrinks: 1000 bytes into an empty buffer make it 1500,
    // a later 1200 fits, and 1600 makes it 2400.
    if (size > *capacity) *capacity = size + size / 2;
    // A fresh store of the same size each time, so the last draw's need not be waited for.
    glBufferData(kind, static_cast<GLsizeiptr>(*capacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(kind, 0, static_cast<GLsizeiptr>(size), data);
}

// Byte offsets of the attributes in a vertex of the flexible format.
struct fvf_layout {
    int position_size;  // 3 or 4 reals; 0 without a position
    // An offset of 0 does not by itself mean absence; has_diffuse, has_specular and texcoord_size
    // tell whether these are valid.
    std::size_t diffuse, specular, texcoord;
    int texcoord_size;  // 0 without coordinates
    bool has_diffuse, has_specular;
    std::size_t size;
};

// Walks the fields in their fixed order in memory, adding up the offset. A position with rhw, a
// diffuse colour and one set of two coordinates gives diffuse at 16, texcoord at 20 and a size of
// 28.
static fvf_layout layout_of(uint32_t fvf)
{
    fvf_layout l{};
    std::size_t offset = 0;
    const uint32_t position = fvf & gpu_fvf_position_mask;
    if (position == gpu_fvf_xyzrhw) {
        l.position_size = 4;
        offset = 16;
    } else if (position >= gpu_fvf_xyz && position <= 0x00E) {
        l.position_size = 3;
        offset = 12 + 4 * ((position - gpu_fvf_xyz) / 2);  // XYZ and the blend weights after it
    }
    // The normal and the point size only push the later fields along; no attribute is fed from
    // them.
    if (fvf & gpu_fvf_normal) offset += 12;
    if (fvf & gpu_fvf_psize) offset += 4;
    if (fvf & gpu_fvf_diffuse) {
        l.has_diffuse = true;
        l.diffuse = offset;
        offset += 4;
    }
    if (fvf & gpu_fvf_specular) {
        l.has_specular = true;
        l.specular = offset;
        offset += 4;
    }
    // Each set has a two-bit code from bit 16 upwards, so code 1 means three reals, 12 bytes. Only
    // the first set is kept for drawing, but the others must be counted or the stride check would
    // pass vertices that are too short.
    const uint32_t sets = (fvf & gpu_fvf_texcount_mask) >> gpu_fvf_texcount_shift;
    for (uint32_t i = 0; i < sets && i < 8; ++i) {
        static const int k_sizes[4] = {2, 3, 4, 1};  // D3DFVF_TEXCOORDSIZE codes
        const int size = k_sizes[(fvf >> (16 + 2 * i)) & 3];
        if (i == 0) {
            l.texcoord = offset;
            l.texcoord_size = size;
        }
        offset += static_cast<std::size_t>(size) * 4;
    }
    l.size = offset;
    return l;
}

// Records the array in the bound vertex array, with the offset counted from the start of the
// buffer then bound to GL_ARRAY_BUFFER. The vertices must have been streamed first, so that this
// buffer is the bound one.
static void attribute(GLuint index, GLint size, GLenum type, bool normalised, uint32_t stride, std::size_t offset)
{
    glEnableVertexAttribArray(index);
    glVertexAttribPointer(index, size, type, normalised ? GL_TRUE : GL_FALSE, static_cast<GLsizei>(stride),
                          reinterpret_cast<const void*>(offset));
}

gpu_result gpu_draw_indexed_primitive_up(gpu_device* device, uint32_t primitive, uint32_t min_vertex_index,
                                         uint32_t vertex_count, uint32_t primitive_count, const void* indices,
                                         uint32_t index_format, const void* vertices, uint32_t stride)
{
    // Drawing is valid only inside a scene, and both pointers are needed since the data is copied
    // during the call.
    if (!gpu_make_current(device) || !device->in_scene || !indices || !vertices) return gpu_err_invalid_call;
    if (index_format != gpu_fmt_index16 && index_format != gpu_fmt_index32) return gpu_err_invalid_call;
    GLenum mode = GL_TRIANGLES;
    const uint32_t count = index_count(primitive, primitive_count, &mode);
    const fvf_layout l = layout_of(device->fvf);
    // primitive_count is tested by itself because strips and fans give a count above 0 even for no
    // primitives. A stride larger than the layout is fine; the extra bytes are stepped over.
    if (count == 0 || primitive_count == 0 || vertex_count == 0 || l.position_size == 0 || stride < l.size)
        return gpu_err_invalid_call;

    gpu_forget_gl_errors();
    gpu_apply_raster_states(device);
    if (!gpu_use_program(device)) return gpu_err_fail;
    gpu_pipeline& d = device->pipeline;
    // Bound before streaming, so the index buffer and the attributes land in this vertex array.
    glBindVertexArray(d.vertex_array);
    // Indices count from the start of the caller's vertices, so the unused ones before
    // min_vertex_index are copied too: a minimum of 4, 8 vertices and a stride of 28 make 336
    // bytes.
    const std::size_t vertex_bytes = (static_cast<std::size_t>(min_vertex_index) + vertex_count) * stride;
    const std::size_t index_bytes = static_cast<std::size_t>(count) * (index_format == gpu_fmt_index16 ? 2 : 4);
    stream(GL_ARRAY_BUFFER, d.vertex_buffer, &d.vertex_capacity, vertices, vertex_bytes);
    stream(GL_ELEMENT_ARRAY_BUFFER, d.index_buffer, &d.index_capacity, indices, index_bytes);

    attribute(0, l.position_size, GL_FLOAT, false, stride, 0);
    // Colours are A8R8G8B8 words: blue, green, red, alpha in memory.
    if (l.has_diffuse) attribute(1, GL_BGRA, GL_UNSIGNED_BYTE, true, stride, l.diffuse);
    else {
        // The vertex array remembers enabled attributes from the last draw, so a missing colour
        // must be switched off, after which each vertex reads the constant white.
        glDisableVertexAttribArray(1);
        glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (l.has_specular) attribute(2, GL_BGRA, GL_UNSIGNED_BYTE, true, stride, l.specular);
    else {
        glDisableVertexAttribArray(2);
        glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    // At most two coordinates are read, whatever the set holds. With only one, GL fills in 0 for
    // the second.
    if (l.texcoord_size) attribute(3, l.texcoord_size < 2 ? l.texcoord_size : 2, GL_FLOAT, false, stride, l.texcoord);
    else {
        glDisableVertexAttribArray(3);
        glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    // With an index buffer bound, the null pointer means offset 0 in that buffer.
    glDrawElements(mode, static_cast<GLsizei>(count), index_format == gpu_fmt_index16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   nullptr);
    // Unbound so that a later element array binding elsewhere cannot replace this one's index
    // buffer.
    glBindVertexArray(0);
    return glGetError() == GL_NO_ERROR ? gpu_ok : gpu_err_fail;
}
