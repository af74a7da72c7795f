// The fixed-function pipeline as small GL programs: for each set-up of the texture
// stages (operations and arguments up to the first disabled stage, with or without
// textures), specular adding and alpha test, one fragment program is written out
// with those operations as plain expressions, and kept. A program that branched on
// the states per pixel would be several times slower on a software rasteriser.
#include "platform/gpu_gl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Turns the device's recorded states into a current GL program for the next draw. gpu_use_program
// packs the stage operations, specular switch and alpha comparison into a key and compares it with
// the kept programs. On a miss, build joins this one vertex shader with fragment text that
// write_fragment generates from the key, and the result takes a free or the least recently used
// slot. Matrices, colours and the alpha reference stay outside the key and travel as uniforms, so
// changing them costs no new program. gpu_pipeline_create has to fill the pipeline first, and the
// GL context must be current throughout.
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

// The common start of the generated fragment shaders; write_fragment appends the samplers and
// main. The array size 8 has to agree with k_gpu_stages, because gpu_use_program sends that many
// constants in one call.
static const char* const k_fragment_head = R"(#version 330 core
in vec4 v_diffuse;
in vec4 v_specular;
in vec2 v_texcoord;
uniform vec4 u_texture_factor;
uniform vec4 u_constant[8];
uniform float u_alpha_ref;
out vec4 o_colour;
)";

void gpu_colour_to_floats(uint32_t colour, float* out)
{
    // 0x80FF0000, for instance, comes out as 1, 0, 0 and 128 / 255, about 0.502.
    out[0] = ((colour >> 16) & 0xFF) / 255.0f;
    out[1] = ((colour >> 8) & 0xFF) / 255.0f;
    out[2] = (colour & 0xFF) / 255.0f;
    out[3] = (colour >> 24) / 255.0f;
}

// ---------------------------------------------------------------------------
// Writing a program

struct text_buffer {
    char data[8192];
    // Length of the text without its terminator, kept at 8191 or below so that the next add still
    // has room for one.
    std::size_t used;
};

static void add(text_buffer* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void add(text_buffer* t, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(t->data + t->used, sizeof t->data - t->used, format, args);
    va_end(args);
    // vsnprintf returns the length the text wanted, not what it wrote, so used can run past the
    // end here. The clamp below pulls it back; without it the size left for the next call would
    // wrap round to a huge number.
    if (n > 0) t->used += static_cast<std::size_t>(n);
    if (t->used >= sizeof t->data) t->used = sizeof t->data - 1;
}

// An argument of a stage as an expression (D3DTA: source, complement, alpha copy).
static void argument(char* out, std::size_t size, uint8_t arg, uint32_t stage)
{
    char base[32];
    switch (arg & gpu_ta_selectmask) {
    case gpu_ta_diffuse: std::snprintf(base, sizeof base, "v_diffuse"); break;
    case gpu_ta_texture: std::snprintf(base, sizeof base, "texel%u", stage); break;
    case gpu_ta_tfactor: std::snprintf(base, sizeof base, "u_texture_factor"); break;
    case gpu_ta_specular: std::snprintf(base, sizeof base, "v_specular"); break;
    case gpu_ta_temp: std::snprintf(base, sizeof base, "vec4(0.0)"); break;
    case gpu_ta_constant: std::snprintf(base, sizeof base, "u_constant[%u]", stage); break;
    // Any other source reads the running result, the variable that write_fragment declares and
    // updates after each stage.
    default: std::snprintf(base, sizeof base, "current"); break;
    }
    char complemented[48];
    // The complement is applied before the alpha copy, so both flags on the texture of stage 1
    // give vec4((vec4(1.0) - texel1).a).
    if (arg & gpu_ta_complement) std::snprintf(complemented, sizeof complemented, "(vec4(1.0) - %s)", base);
    else std::snprintf(complemented, sizeof complemented, "%s", base);
    if (arg & gpu_ta_alphareplicate) std::snprintf(out, size, "vec4(%s.a)", complemented);
    else std::snprintf(out, size, "%s", complemented);
}

// Appends the bare expression with no outer parentheses: write_fragment supplies them before
// taking .rgb or .a. The arguments come from argument as single names, calls or parenthesised
// terms, so they can stand beside * or - without changing the precedence.
static void operation(text_buffer* t, uint8_t op, const char* a, const char* b)
{
    switch (op) {
    case gpu_top_selectarg2: add(t, "%s", b); break;
    case gpu_top_modulate: add(t, "%s * %s", a, b); break;
    case gpu_top_modulate2x: add(t, "2.0 * %s * %s", a, b); break;
    case gpu_top_modulate4x: add(t, "4.0 * %s * %s", a, b); break;
    case gpu_top_add: add(t, "%s + %s", a, b); break;
    // The second argument works as a signed offset around one half: 0.75 with 0.5 stays 0.75, and
    // with 0.25 drops to 0.5.
    case gpu_top_addsigned: add(t, "%s + %s - 0.5", a, b); break;
    case gpu_top_addsigned2x: add(t, "2.0 * (%s + %s - 0.5)", a, b); break;
    case gpu_top_subtract: add(t, "%s - %s", a, b); break;
    // 0.5 and 0.5 give 0.75; inputs from 0 to 1 cannot push this sum above 1.
    case gpu_top_addsmooth: add(t, "%s + %s - %s * %s", a, b, a, b); break;
    default: add(t, "%s", a); break;  // select the first, and the operations this device does not offer
    }
}

static void write_fragment(const gpu_program_key& key, text_buffer* t)
{
    t->used = 0;
    add(t, "%s", k_fragment_head);
    // Only textured stages get a sampler, so build finds no location for the others and skips
    // them.
    for (uint32_t i = 0; i < key.stages; ++i)
        if (key.textured & (1u << i)) add(t, "uniform sampler2D u_sampler%u;\n", i);
    // The first stage has no predecessor, so its running result is the diffuse colour.
    add(t, "void main()\n{\n    vec4 current = v_diffuse;\n    vec4 c;\n");
    for (uint32_t i = 0; i < key.stages; ++i) {
        const uint8_t* ops = key.ops[i];
        // A stage without a texture reads as opaque white, as the fixed-function pipeline has it.
        if (key.textured & (1u << i)) add(t, "    vec4 texel%u = texture(u_sampler%u, v_texcoord);\n", i, i);
        else add(t, "    vec4 texel%u = vec4(1.0);\n", i);
        // Big enough for the longest argument, vec4((vec4(1.0) - u_texture_factor).a), which is 38
        // characters.
        char a[64], b[64];
        argument(a, sizeof a, ops[1], i);
        argument(b, sizeof b, ops[2], i);
        // Colour and alpha are gathered in c, not in current, so the alpha operation still reads
        // the previous stage's result after the colour has been worked out.
        add(t, "    c.rgb = (");
        operation(t, ops[0], a, b);
        add(t, ").rgb;\n");
        // A disabled alpha operation does not end the chain as a disabled colour operation does;
        // the earlier alpha simply passes through.
        if (ops[3] == gpu_top_disable) {
            add(t, "    c.a = current.a;\n");
        } else {
            argument(a, sizeof a, ops[4], i);
            argument(b, sizeof b, ops[5], i);
            add(t, "    c.a = (");
            operation(t, ops[3], a, b);
            add(t, ").a;\n");
        }
        // Clamping between stages matters: 2.0 * 0.75 * 1.0 is 1.5, and the next stage must start
        // from 1.0.
        add(t, "    current = clamp(c, 0.0, 1.0);\n");
    }
    // Added after the last stage and to the colour alone, so the alpha test below sees the same
    // alpha with or without it.
    if (key.specular) add(t, "    current.rgb = min(current.rgb + v_specular.rgb, vec3(1.0));\n");
    // Indexed by the comparison value. Only the entries strictly between never and always are
    // pasted into the text; never becomes a plain discard, while always and 0 write no test.
    static const char* const k_compare[9] = {"", "false", "<", "==", "<=", ">", "!=", ">=", "true"};
    // Alpha is rounded to whole steps from 0 to 255 before comparing, so equality can work: 0.5
    // becomes floor(128.0) = 128 and matches a reference of 128.
    if (key.alpha_func == gpu_cmp_never) add(t, "    discard;\n");
    else if (key.alpha_func > gpu_cmp_never && key.alpha_func < gpu_cmp_always)
        add(t, "    if (!(floor(current.a * 255.0 + 0.5) %s u_alpha_ref)) discard;\n", k_compare[key.alpha_func]);
    add(t, "    o_colour = current;\n}\n");
}

static GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    // A failed shader is deleted here after its log is printed, so a return of 0 leaves the caller
    // nothing to clean up.
    if (!ok) {
        char log[1024];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        std::fprintf(stderr, "gpu: shader: %s\n", log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

static bool build(gpu_program* p, const gpu_program_key& key)
{
    // Static to keep 8 KB off the stack, which also means two builds must not run at the same
    // time. write_fragment resets it at the start.
    static text_buffer fragment;
    write_fragment(key, &fragment);
    const GLuint vs = compile(GL_VERTEX_SHADER, k_vertex_source);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, fragment.data);
    GLuint program = 0;
    if (vs && fs) {
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(program);
            program = 0;
        }
    }
    // GL only marks an attached shader for deletion and frees it with the program, so this is
    // right after a good link too; a 0 from a failed compile is ignored.
    glDeleteShader(vs);
    glDeleteShader(fs);
    // The slot is written only from here on, so a failed build leaves it as the caller had it.
    if (!program) return false;
    *p = gpu_program{};
    p->key = key;
    p->program = program;
    p->u_transform = glGetUniformLocation(program, "u_transform");
    p->u_viewport_size = glGetUniformLocation(program, "u_viewport_size");
    p->u_pretransformed = glGetUniformLocation(program, "u_pretransformed");
    p->u_lighting = glGetUniformLocation(program, "u_lighting");
    p->u_texture_factor = glGetUniformLocation(program, "u_texture_factor");
    p->u_constant = glGetUniformLocation(program, "u_constant");
    p->u_alpha_ref = glGetUniformLocation(program, "u_alpha_ref");
    // Sampler units belong to the program and survive later switches, so they are set once.
    // glUniform1i acts on the current program, hence the switch first. Sampler i reads unit i, the
    // unit bind_stage uses for stage i.
    glUseProgram(program);
    for (uint32_t i = 0; i < k_gpu_stages; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "u_sampler%u", i);
        const GLint location = glGetUniformLocation(program, name);
        if (location >= 0) glUniform1i(location, static_cast<GLint>(i));
    }
    return true;
}

// ---------------------------------------------------------------------------
// The pipeline of a device

bool gpu_pipeline_create(gpu_pipeline* pipeline)
{
    // Errors left by earlier calls would otherwise make the glGetError check at the end refuse a
    // good pipeline.
    gpu_forget_gl_errors();
    *pipeline = gpu_pipeline{};
    glGenVertexArrays(1, &pipeline->vertex_array);
    glGenBuffers(1, &pipeline->vertex_buffer);
    glGenBuffers(1, &pipeline->index_buffer);
    glGenSamplers(k_gpu_stages, pipeline->samplers);
    // The plainest program now, so a device whose GL cannot build one is refused at once.
    gpu_program_key key{};
    // One stage that passes the diffuse colour and alpha through, without texture, specular or
    // alpha test.
    key.stages = 1;
    key.ops[0][0] = key.ops[0][3] = gpu_top_selectarg1;
    key.ops[0][1] = key.ops[0][4] = gpu_ta_diffuse;
    // On failure the names made above stay in the pipeline, where gpu_pipeline_destroy can delete
    // them.
    return build(&pipeline->programs[0], key) && glGetError() == GL_NO_ERROR;
}

// Needs the context current. Clearing the record afterwards makes a second call harmless, since GL
// ignores deletes of name 0.
void gpu_pipeline_destroy(gpu_pipeline* pipeline)
{
    for (gpu_program& p : pipeline->programs)
        if (p.program) glDeleteProgram(p.program);
    glDeleteVertexArrays(1, &pipeline->vertex_array);
    glDeleteBuffers(1, &pipeline->vertex_buffer);
    glDeleteBuffers(1, &pipeline->index_buffer);
    glDeleteSamplers(k_gpu_stages, pipeline->samplers);
    *pipeline = gpu_pipeline{};
}

static GLint gl_address(uint32_t mode)
{
    switch (mode) {
    case gpu_taddress_wrap: return GL_REPEAT;
    case gpu_taddress_mirror: return GL_MIRRORED_REPEAT;
    case gpu_taddress_border: return GL_CLAMP_TO_BORDER;
    default: return GL_CLAMP_TO_EDGE;  // clamp, mirror-once and the rest
    }
}

// Direct3D sets the minifying and mip filters separately while GL has one value for the pair:
// linear with a point mip filter becomes GL_LINEAR_MIPMAP_NEAREST. Without a mip filter only the
// base level is read.
static GLint gl_min_filter(uint32_t min, uint32_t mip)
{
    const bool linear = min == gpu_texf_linear || min == gpu_texf_anisotropic;
    if (mip == gpu_texf_point) return linear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
    if (mip == gpu_texf_linear) return linear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
    return linear ? GL_LINEAR : GL_NEAREST;
}

// Binds the stage's texture (bringing its GL copy up to date) with its sampler
// states; false when the stage has none.
static bool bind_stage(gpu_device* device, uint32_t stage)
{
    // The unit has to be chosen first: both the bind below and any upload inside
    // gpu_texture_sync_one bind to the active unit, so an upload disturbs only this stage.
    glActiveTexture(GL_TEXTURE0 + stage);
    gpu_texture* texture = device->textures[stage];
    const GLuint name = texture ? gpu_texture_sync_one(texture) : 0;
    glBindTexture(GL_TEXTURE_2D, name);
    if (!name) return false;
    const uint32_t* ss = device->sampler_states[stage];
    // A sampler object overrides the texture's own settings, so one texture can sit in two stages
    // with different addressing or filters.
    const GLuint sampler = device->pipeline.samplers[stage];
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, gl_address(ss[gpu_samp_addressu]));
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, gl_address(ss[gpu_samp_addressv]));
    float border[4];
    gpu_colour_to_floats(ss[gpu_samp_bordercolor], border);
    glSamplerParameterfv(sampler, GL_TEXTURE_BORDER_COLOR, border);
    const uint32_t mag = ss[gpu_samp_magfilter];
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER,
                        mag == gpu_texf_linear || mag == gpu_texf_anisotropic ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, gl_min_filter(ss[gpu_samp_minfilter], ss[gpu_samp_mipfilter]));
    glBindSampler(stage, sampler);
    return true;
}

// Row i of a against column j of b. out must be neither a nor b, as its entries are written while
// both are still being read.
static void multiply(const gpu_matrix& a, const gpu_matrix& b, gpu_matrix* out)
{
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            out->m[i][j] = sum;
        }
}

bool gpu_use_program(gpu_device* device)
{
    const uint32_t* rs = device->render_states;
    // Stages past the first disabled one stay zero, so leftover settings there cannot make two
    // equal set-ups look different.
    gpu_program_key key{};
    static const uint32_t k_states[6] = {gpu_tss_colorop, gpu_tss_colorarg1, gpu_tss_colorarg2,
                                         gpu_tss_alphaop, gpu_tss_alphaarg1, gpu_tss_alphaarg2};
    for (uint32_t stage = 0; stage < k_gpu_stages; ++stage) {
        const uint32_t* ts = device->stage_states[stage];
        if (ts[gpu_tss_colorop] == gpu_top_disable) break;
        for (int s = 0; s < 6; ++s) key.ops[stage][s] = static_cast<uint8_t>(ts[k_states[s]]);
        ++key.stages;
    }
    // bind_stage stands first in the condition so that it runs for all eight stages, including
    // disabled ones, whose units are refreshed but leave no bit in the key.
    for (uint32_t stage = 0; stage < k_gpu_stages; ++stage)
        if (bind_stage(device, stage) && stage < key.stages) key.textured |= static_cast<uint8_t>(1u << stage);
    key.specular = rs[gpu_rs_specularenable] != 0;
    key.alpha_func = rs[gpu_rs_alphatestenable] ? static_cast<uint8_t>(rs[gpu_rs_alphafunc]) : 0;
    // gpu_set_render_state stores any value, so this cap keeps the index into k_compare within its
    // nine entries.
    if (key.alpha_func > gpu_cmp_always) key.alpha_func = gpu_cmp_always;

    gpu_pipeline& pipeline = device->pipeline;
    gpu_program* program = nullptr;
    gpu_program* oldest = &pipeline.programs[0];
    for (gpu_program& p : pipeline.programs) {
        // The key consists of bytes alone and so has no padding, which is what lets memcmp compare
        // it.
        if (p.program && std::memcmp(&p.key, &key, sizeof key) == 0) {
            program = &p;
            break;
        }
        // Once oldest is a free slot its program is 0 and no used slot can displace it. With all
        // slots taken and last uses of 7, 3 and 9 among them, the one with 3 is preferred.
        if (!p.program || (oldest->program && p.last_used < oldest->last_used)) oldest = &p;
    }
    if (!program) {
        // The slot is marked free before building, so a failed build cannot leave it naming a
        // deleted program.
        if (oldest->program) glDeleteProgram(oldest->program);
        oldest->program = 0;
        if (!build(oldest, key)) return false;
        program = oldest;
    }
    // The counter serves as a clock for choosing which program to replace; each successful lookup
    // or build advances it.
    program->last_used = ++pipeline.draws;

    glUseProgram(program->program);
    gpu_matrix world_view, all;
    // World, then view, then projection, the order row vectors pass through them.
    multiply(device->world, device->view, &world_view);
    multiply(world_view, device->projection, &all);
    // Row vectors times a row-major matrix are GL's column vectors times the same
    // sixteen numbers read column-major.
    glUniformMatrix4fv(program->u_transform, 1, GL_FALSE, &all.m[0][0]);
    const gpu_viewport& vp = device->viewport;
    // The vertex shader divides by width and height, so a zero is sent as 1.
    glUniform4f(program->u_viewport_size, static_cast<float>(vp.x), static_cast<float>(vp.y),
                static_cast<float>(vp.width ? vp.width : 1), static_cast<float>(vp.height ? vp.height : 1));
    // Positions with xyzrhw are already in pixels and skip the matrix: in a viewport at 0 and 640
    // wide, x = 320 maps to 320 * 2 / 640 - 1 = 0, before the half-pixel shift.
    glUniform1i(program->u_pretransformed, (device->fvf & gpu_fvf_position_mask) == gpu_fvf_xyzrhw);
    glUniform1i(program->u_lighting, rs[gpu_rs_lighting] != 0);
    float colour[k_gpu_stages][4];
    // The first row is borrowed for the texture factor; GL has copied it by the time the loop
    // below overwrites it.
    gpu_colour_to_floats(rs[gpu_rs_texturefactor], colour[0]);
    glUniform4fv(program->u_texture_factor, 1, colour[0]);
    for (uint32_t stage = 0; stage < k_gpu_stages; ++stage)
        gpu_colour_to_floats(device->stage_states[stage][gpu_tss_constant], colour[stage]);
    glUniform4fv(program->u_constant, k_gpu_stages, &colour[0][0]);
    // Sent as 0 to 255, not 0 to 1, to match the rounded alpha in the generated test.
    glUniform1f(program->u_alpha_ref, static_cast<float>(rs[gpu_rs_alpharef] & 0xFF));
    return true;
}
