// Drawing: one small program plays the fixed-function pipeline the device layer
// uses (transforms, vertex colours with the specular colour added, the texture
// stages' colour and alpha operations up to the first disabled stage, alpha test),
// and the tracked states become GL's blend, depth, cull and mask states.
#include "platform/gpu_gl.h"

#include <cstdio>
#include <cstring>

static const char* const k_vertex_source = R"(#version 330 core
layout(location = 0) in vec4 a_position;
layout(location = 1) in vec4 a_diffuse;
layout(location = 2) in vec4 a_specular;
layout(location = 3) in vec2 a_texcoord;
uniform mat4 u_transform;
uniform vec4 u_viewport_size;   // x, y, width, height
uniform bool u_pretransformed;
uniform bool u_lighting;
out vec4 v_diffuse;
out vec4 v_specular;
out vec2 v_texcoord;
void main()
{
    vec4 clip;
    if (u_pretransformed) {
        float w = 1.0 / a_position.w;
        vec2 ndc = vec2((a_position.x - u_viewport_size.x) * 2.0 / u_viewport_size.z - 1.0,
                        1.0 - (a_position.y - u_viewport_size.y) * 2.0 / u_viewport_size.w);
        clip = vec4(ndc * w, a_position.z * w, w);
    } else {
        clip = u_transform * vec4(a_position.xyz, 1.0);
    }
    // The target holds its rows top first, so y turns over; and Direct3D 9 puts
    // pixel centres on whole coordinates, GL half a pixel on. With the rows in this
    // order GL's fill rule also takes the top and left edges, as Direct3D does.
    clip.y = -clip.y;
    clip.xy += vec2(1.0 / u_viewport_size.z, 1.0 / u_viewport_size.w) * clip.w;
    // Its depth runs from 0 to w, GL's from -w to w.
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    // Lit without lights or ambient the vertex keeps only its alpha.
    v_diffuse = u_lighting ? vec4(0.0, 0.0, 0.0, a_diffuse.a) : a_diffuse;
    v_specular = u_lighting ? vec4(0.0) : a_specular;
    v_texcoord = a_texcoord;
}
)";

static const char* const k_fragment_head = R"(#version 330 core
in vec4 v_diffuse;
in vec4 v_specular;
in vec2 v_texcoord;
uniform int u_colour_op[8];
uniform int u_colour_arg1[8];
uniform int u_colour_arg2[8];
uniform int u_alpha_op[8];
uniform int u_alpha_arg1[8];
uniform int u_alpha_arg2[8];
uniform int u_bound;            // bit per stage with a texture
uniform vec4 u_texture_factor;
uniform vec4 u_constant[8];
uniform bool u_specular_enable;
uniform bool u_alpha_test;
uniform int u_alpha_func;
uniform float u_alpha_ref;
uniform sampler2D u_sampler[8];
out vec4 o_colour;

vec4 pick(int i, int arg, vec4 current, vec4 texel)
{
    int source = arg & 15;
    vec4 v = source == 0 ? v_diffuse : source == 2 ? texel : source == 3 ? u_texture_factor
           : source == 4 ? v_specular : source == 5 ? vec4(0.0) : source == 6 ? u_constant[i] : current;
    if ((arg & 16) != 0) v = vec4(1.0) - v;
    if ((arg & 32) != 0) v = vec4(v.a);
    return v;
}

vec4 operate(int op, vec4 a, vec4 b)
{
    if (op == 3) return b;
    if (op == 4) return a * b;
    if (op == 5) return 2.0 * a * b;
    if (op == 6) return 4.0 * a * b;
    if (op == 7) return a + b;
    if (op == 8) return a + b - 0.5;
    if (op == 9) return 2.0 * (a + b - 0.5);
    if (op == 10) return a - b;
    if (op == 11) return a + b - a * b;
    return a;
}

bool stage(int i, vec4 texel, inout vec4 current)
{
    if (u_colour_op[i] == 1) return false;
    vec4 c = operate(u_colour_op[i], pick(i, u_colour_arg1[i], current, texel),
                     pick(i, u_colour_arg2[i], current, texel));
    float a = current.a;
    if (u_alpha_op[i] != 1)
        a = operate(u_alpha_op[i], pick(i, u_alpha_arg1[i], current, texel), pick(i, u_alpha_arg2[i], current, texel)).a;
    current = clamp(vec4(c.rgb, a), 0.0, 1.0);
    return true;
}

bool passes(float alpha)
{
    float a = floor(alpha * 255.0 + 0.5);
    if (u_alpha_func == 1) return false;
    if (u_alpha_func == 2) return a < u_alpha_ref;
    if (u_alpha_func == 3) return a == u_alpha_ref;
    if (u_alpha_func == 4) return a <= u_alpha_ref;
    if (u_alpha_func == 5) return a > u_alpha_ref;
    if (u_alpha_func == 6) return a != u_alpha_ref;
    if (u_alpha_func == 7) return a >= u_alpha_ref;
    return true;
}

void main()
{
    vec4 current = v_diffuse;
    vec4 texel;
)";

// A stage without a texture reads as opaque white, as the fixed-function pipeline does.
static const char* const k_fragment_stage =
    "    texel = (u_bound & %d) != 0 ? texture(u_sampler[%d], v_texcoord) : vec4(1.0);\n"
    "    if (stage(%d, texel, current)) {\n";

static const char* const k_fragment_tail = R"(
    if (u_specular_enable) current.rgb = min(current.rgb + v_specular.rgb, vec3(1.0));
    if (u_alpha_test && !passes(current.a)) discard;
    o_colour = current;
}
)";

static GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "gpu: shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

bool gpu_draw_program_create(gpu_draw_program* draw)
{
    *draw = gpu_draw_program{};
    // The stages nest so that a disabled one ends the chain.
    static char fragment[8192];
    std::size_t used = std::snprintf(fragment, sizeof fragment, "%s", k_fragment_head);
    for (uint32_t i = 0; i < k_gpu_stages; ++i)
        used += std::snprintf(fragment + used, sizeof fragment - used, k_fragment_stage, 1 << i, i, i);
    for (uint32_t i = 0; i < k_gpu_stages; ++i) used += std::snprintf(fragment + used, sizeof fragment - used, "}");
    std::snprintf(fragment + used, sizeof fragment - used, "%s", k_fragment_tail);

    const GLuint vs = compile(GL_VERTEX_SHADER, k_vertex_source);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment);
    if (!vs || !fs) {
        glDeleteShader(vs);
        glDeleteShader(fs);
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        return false;
    }
    draw->program = program;
    draw->u_transform = glGetUniformLocation(program, "u_transform");
    draw->u_viewport_size = glGetUniformLocation(program, "u_viewport_size");
    draw->u_pretransformed = glGetUniformLocation(program, "u_pretransformed");
    draw->u_lighting = glGetUniformLocation(program, "u_lighting");
    draw->u_specular_enable = glGetUniformLocation(program, "u_specular_enable");
    draw->u_colour_op = glGetUniformLocation(program, "u_colour_op");
    draw->u_colour_arg1 = glGetUniformLocation(program, "u_colour_arg1");
    draw->u_colour_arg2 = glGetUniformLocation(program, "u_colour_arg2");
    draw->u_alpha_op = glGetUniformLocation(program, "u_alpha_op");
    draw->u_alpha_arg1 = glGetUniformLocation(program, "u_alpha_arg1");
    draw->u_alpha_arg2 = glGetUniformLocation(program, "u_alpha_arg2");
    draw->u_bound = glGetUniformLocation(program, "u_bound");
    draw->u_texture_factor = glGetUniformLocation(program, "u_texture_factor");
    draw->u_constant = glGetUniformLocation(program, "u_constant");
    draw->u_alpha_test = glGetUniformLocation(program, "u_alpha_test");
    draw->u_alpha_func = glGetUniformLocation(program, "u_alpha_func");
    draw->u_alpha_ref = glGetUniformLocation(program, "u_alpha_ref");
    glUseProgram(program);
    for (uint32_t i = 0; i < k_gpu_stages; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "u_sampler[%u]", i);
        glUniform1i(glGetUniformLocation(program, name), static_cast<GLint>(i));
    }
    glGenVertexArrays(1, &draw->vertex_array);
    glGenBuffers(1, &draw->vertex_buffer);
    glGenBuffers(1, &draw->index_buffer);
    glGenSamplers(k_gpu_stages, draw->samplers);
    return glGetError() == GL_NO_ERROR;
}

void gpu_draw_program_destroy(gpu_draw_program* draw)
{
    if (draw->program) glDeleteProgram(draw->program);
    glDeleteVertexArrays(1, &draw->vertex_array);
    glDeleteBuffers(1, &draw->vertex_buffer);
    glDeleteBuffers(1, &draw->index_buffer);
    glDeleteSamplers(k_gpu_stages, draw->samplers);
    *draw = gpu_draw_program{};
}

// ---------------------------------------------------------------------------
// States to GL

static GLenum gl_blend(uint32_t factor)
{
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

static GLint gl_address(uint32_t mode)
{
    switch (mode) {
    case gpu_taddress_mirror: return GL_MIRRORED_REPEAT;
    case gpu_taddress_clamp: return GL_CLAMP_TO_EDGE;
    case gpu_taddress_border: return GL_CLAMP_TO_BORDER;
    case gpu_taddress_wrap: return GL_REPEAT;
    default: return GL_CLAMP_TO_EDGE;  // mirror-once and the rest
    }
}

static GLint gl_min_filter(uint32_t min, uint32_t mip)
{
    const bool linear = min == gpu_texf_linear || min == gpu_texf_anisotropic;
    if (mip == gpu_texf_point) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == gpu_texf_linear) return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    return linear ? GL_LINEAR : GL_NEAREST;
}

// A rectangle of the target for glViewport and glScissor (its rows are stored top first).
static void gl_rect(int32_t left, int32_t top, int32_t right, int32_t bottom, GLint* out)
{
    out[0] = left;
    out[1] = top;
    out[2] = right - left;
    out[3] = bottom - top;
}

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
    glDepthMask(rs[gpu_rs_zwriteenable] ? GL_TRUE : GL_FALSE);
    // The winding as it looks on the screen; turned over in the target's row order.
    if (rs[gpu_rs_cullmode] == gpu_cull_cw || rs[gpu_rs_cullmode] == gpu_cull_ccw) {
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

static void multiply(const gpu_matrix& a, const gpu_matrix& b, gpu_matrix* out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            out->m[i][j] = sum;
        }
}

// A D3DCOLOR (0xAARRGGBB) as red, green, blue, alpha from 0 to 1.
static void colour_to_floats(uint32_t colour, float* out)
{
    out[0] = ((colour >> 16) & 0xFF) / 255.0f;
    out[1] = ((colour >> 8) & 0xFF) / 255.0f;
    out[2] = (colour & 0xFF) / 255.0f;
    out[3] = (colour >> 24) / 255.0f;
}

static void apply_program(gpu_device* device)
{
    const gpu_draw_program& d = device->draw;
    const uint32_t* rs = device->render_states;
    glUseProgram(d.program);
    gpu_matrix world_view, all;
    multiply(device->world, device->view, &world_view);
    multiply(world_view, device->projection, &all);
    // Row vectors times a row-major matrix are GL's column vectors times the same
    // sixteen numbers read column-major.
    glUniformMatrix4fv(d.u_transform, 1, GL_FALSE, &all.m[0][0]);
    const gpu_viewport& vp = device->viewport;
    glUniform4f(d.u_viewport_size, static_cast<float>(vp.x), static_cast<float>(vp.y),
                static_cast<float>(vp.width ? vp.width : 1), static_cast<float>(vp.height ? vp.height : 1));
    glUniform1i(d.u_pretransformed, (device->fvf & gpu_fvf_position_mask) == gpu_fvf_xyzrhw);
    glUniform1i(d.u_lighting, rs[gpu_rs_lighting] != 0);
    glUniform1i(d.u_specular_enable, rs[gpu_rs_specularenable] != 0);

    GLint ops[6][k_gpu_stages];
    static const uint32_t k_states[6] = {gpu_tss_colorop, gpu_tss_colorarg1, gpu_tss_colorarg2,
                                         gpu_tss_alphaop, gpu_tss_alphaarg1, gpu_tss_alphaarg2};
    GLint bound = 0;
    float constants[k_gpu_stages][4];
    for (uint32_t stage = 0; stage < k_gpu_stages; ++stage) {
        for (int s = 0; s < 6; ++s) ops[s][stage] = static_cast<GLint>(device->stage_states[stage][k_states[s]]);
        colour_to_floats(device->stage_states[stage][gpu_tss_constant], constants[stage]);
        glActiveTexture(GL_TEXTURE0 + stage);
        gpu_texture* texture = device->textures[stage];
        const GLuint name = texture ? gpu_texture_sync_one(texture) : 0;
        glBindTexture(GL_TEXTURE_2D, name);
        if (!name) continue;
        bound |= 1 << stage;
        const uint32_t* ss = device->sampler_states[stage];
        const GLuint sampler = d.samplers[stage];
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, gl_address(ss[gpu_samp_addressu]));
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, gl_address(ss[gpu_samp_addressv]));
        float border_colour[4];
        colour_to_floats(ss[gpu_samp_bordercolor], border_colour);
        glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border_colour);
        const bool mag_linear = ss[gpu_samp_magfilter] == gpu_texf_linear || ss[gpu_samp_magfilter] == gpu_texf_anisotropic;
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, mag_linear ? GL_LINEAR : GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, gl_min_filter(ss[gpu_samp_minfilter], ss[gpu_samp_mipfilter]));
        glBindSampler(stage, sampler);
    }
    glUniform1iv(d.u_colour_op, k_gpu_stages, ops[0]);
    glUniform1iv(d.u_colour_arg1, k_gpu_stages, ops[1]);
    glUniform1iv(d.u_colour_arg2, k_gpu_stages, ops[2]);
    glUniform1iv(d.u_alpha_op, k_gpu_stages, ops[3]);
    glUniform1iv(d.u_alpha_arg1, k_gpu_stages, ops[4]);
    glUniform1iv(d.u_alpha_arg2, k_gpu_stages, ops[5]);
    glUniform1i(d.u_bound, bound);
    glUniform4fv(d.u_constant, k_gpu_stages, &constants[0][0]);
    float factor[4];
    colour_to_floats(rs[gpu_rs_texturefactor], factor);
    glUniform4fv(d.u_texture_factor, 1, factor);
    glUniform1i(d.u_alpha_test, rs[gpu_rs_alphatestenable] != 0);
    glUniform1i(d.u_alpha_func, static_cast<GLint>(rs[gpu_rs_alphafunc]));
    glUniform1f(d.u_alpha_ref, static_cast<float>(rs[gpu_rs_alpharef] & 0xFF));
}

// ---------------------------------------------------------------------------
// Clear

gpu_result gpu_clear(gpu_device* device, uint32_t rect_count, const gpu_rect* rects, uint32_t flags, uint32_t colour,
                     float z, uint32_t stencil)
{
    if (!gpu_make_current(device) || (rect_count && !rects)) return gpu_err_invalid_call;
    if (flags == 0 || (flags & ~(gpu_clear_target | gpu_clear_zbuffer | gpu_clear_stencil))) return gpu_err_invalid_call;
    const bool has_depth = device->target.depth != 0;
    const bool has_stencil = has_depth && device->params.auto_depth_stencil_format == gpu_fmt_d24s8;
    if (((flags & gpu_clear_zbuffer) && !has_depth) || ((flags & gpu_clear_stencil) && !has_stencil))
        return gpu_err_invalid_call;

    gpu_apply_raster_states(device);
    // Clear fills the viewport (and the scissor rectangle when the test is on),
    // whatever the write masks say.
    const gpu_viewport& vp = device->viewport;
    gpu_rect area{static_cast<int32_t>(vp.x), static_cast<int32_t>(vp.y), static_cast<int32_t>(vp.x + vp.width),
                  static_cast<int32_t>(vp.y + vp.height)};
    if (device->render_states[gpu_rs_scissortestenable]) {
        const gpu_rect& s = device->scissor;
        if (s.left > area.left) area.left = s.left;
        if (s.top > area.top) area.top = s.top;
        if (s.right < area.right) area.right = s.right;
        if (s.bottom < area.bottom) area.bottom = s.bottom;
    }
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
    float c[4];
    colour_to_floats(colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
    glClearDepth(z);
    glClearStencil(static_cast<GLint>(stencil));
    GLbitfield bits = 0;
    if (flags & gpu_clear_target) bits |= GL_COLOR_BUFFER_BIT;
    if (flags & gpu_clear_zbuffer) bits |= GL_DEPTH_BUFFER_BIT;
    if (flags & gpu_clear_stencil) bits |= GL_STENCIL_BUFFER_BIT;
    glEnable(GL_SCISSOR_TEST);
    const uint32_t count = rect_count ? rect_count : 1;
    for (uint32_t i = 0; i < count; ++i) {
        gpu_rect c = area;
        if (rect_count) {
            const gpu_rect& q = rects[i];
            if (q.left > c.left) c.left = q.left;
            if (q.top > c.top) c.top = q.top;
            if (q.right < c.right) c.right = q.right;
            if (q.bottom < c.bottom) c.bottom = q.bottom;
        }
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

static void stream(GLenum kind, GLuint buffer, std::size_t* capacity, const void* data, std::size_t size)
{
    glBindBuffer(kind, buffer);
    if (size > *capacity) *capacity = size + size / 2;
    // A fresh store of the same size each time, so the last draw's need not be waited for.
    glBufferData(kind, static_cast<GLsizeiptr>(*capacity), nullptr, GL_STREAM_DRAW);
    glBufferSubData(kind, 0, static_cast<GLsizeiptr>(size), data);
}

// Byte offsets of the attributes in a vertex of the flexible format.
struct fvf_layout {
    int position_size;  // 3 or 4 reals; 0 without a position
    std::size_t diffuse, specular, texcoord;
    int texcoord_size;  // 0 without coordinates
    bool has_diffuse, has_specular;
    std::size_t size;
};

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
    if (!gpu_make_current(device) || !device->in_scene || !indices || !vertices) return gpu_err_invalid_call;
    if (index_format != gpu_fmt_index16 && index_format != gpu_fmt_index32) return gpu_err_invalid_call;
    GLenum mode = GL_TRIANGLES;
    const uint32_t count = index_count(primitive, primitive_count, &mode);
    const fvf_layout l = layout_of(device->fvf);
    if (count == 0 || primitive_count == 0 || vertex_count == 0 || l.position_size == 0 || stride < l.size)
        return gpu_err_invalid_call;

    gpu_apply_raster_states(device);
    apply_program(device);
    gpu_draw_program& d = device->draw;
    glBindVertexArray(d.vertex_array);
    const std::size_t vertex_bytes = (static_cast<std::size_t>(min_vertex_index) + vertex_count) * stride;
    const std::size_t index_bytes = static_cast<std::size_t>(count) * (index_format == gpu_fmt_index16 ? 2 : 4);
    stream(GL_ARRAY_BUFFER, d.vertex_buffer, &d.vertex_capacity, vertices, vertex_bytes);
    stream(GL_ELEMENT_ARRAY_BUFFER, d.index_buffer, &d.index_capacity, indices, index_bytes);

    attribute(0, l.position_size, GL_FLOAT, false, stride, 0);
    // Colours are A8R8G8B8 words: blue, green, red, alpha in memory.
    if (l.has_diffuse) attribute(1, GL_BGRA, GL_UNSIGNED_BYTE, true, stride, l.diffuse);
    else {
        glDisableVertexAttribArray(1);
        glVertexAttrib4f(1, 1.0f, 1.0f, 1.0f, 1.0f);
    }
    if (l.has_specular) attribute(2, GL_BGRA, GL_UNSIGNED_BYTE, true, stride, l.specular);
    else {
        glDisableVertexAttribArray(2);
        glVertexAttrib4f(2, 0.0f, 0.0f, 0.0f, 0.0f);
    }
    if (l.texcoord_size) attribute(3, l.texcoord_size < 2 ? l.texcoord_size : 2, GL_FLOAT, false, stride, l.texcoord);
    else {
        glDisableVertexAttribArray(3);
        glVertexAttrib4f(3, 0.0f, 0.0f, 0.0f, 1.0f);
    }
    glDrawElements(mode, static_cast<GLsizei>(count), index_format == gpu_fmt_index16 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                   nullptr);
    glBindVertexArray(0);
    return glGetError() == GL_NO_ERROR ? gpu_ok : gpu_err_fail;
}
