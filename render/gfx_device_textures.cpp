// The texture table: textures made from decoded pictures and named by handles
// 1 to 999, bound with their sampling flags; and the stage programs, short texts
// that set the colour and alpha operations of the texture stages.
#include "render/gfx_device.h"

#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "render/decoded_image.h"

#include <cstdio>
#include <cstring>
#include <new>

// Pixels are copied into managed GPU textures, each owned by a heap entry in a shared table, and
// the entry's slot index is the handle callers keep. Binding looks up that entry, sends its
// sampling flags when they differ from those last remembered for the stage, then sets the texture.
// Releasing unbinds the device's stages first and frees the texture with its entry. Stage programs
// are separate from the table: each text is parsed line by line straight into device state, and
// the stages after its last one are disabled.
texture_table* g_texture_table;

static const char* const k_texture_trouble = "Had trouble creating a texture";

// ---------------------------------------------------------------------------
// Textures

int create_texture(const decoded_image* picture)
{
    gpu_device* device = g_gfx ? g_gfx->device : nullptr;
    // Only 3- and 4-byte pictures can be copied: anything else would be read past its end.
    const bool usable = picture && picture->pixels[0] && picture->width > 0 && picture->height > 0 &&
                        (picture->components == 3 || picture->components == 4);
    // An unusable picture never reaches the device: it takes the invalid-call result and so ends
    // in the "invalid param" message and handle 0.
    gpu_texture* texture = nullptr;
    const gpu_result r = usable ? gpu_create_texture(device, static_cast<uint32_t>(picture->width),
                                                     static_cast<uint32_t>(picture->height), 1, 0, gpu_fmt_a8r8g8b8,
                                                     gpu_pool_managed, &texture)
                                : gpu_err_invalid_call;
    if (gpu_failed(r)) {
        if (r == gpu_err_out_of_memory) log_info("failed create tex because no memory");
        else if (r == gpu_err_out_of_video_memory) log_info("failed create tex because no video memory");
        else log_info("failed create tex because invalid param");
        return 0;
    }

    gpu_locked_rect locked;
    if (gpu_failed(gpu_lock_rect(texture, 0, &locked, nullptr, 0))) {
        log_warning("%s", k_texture_trouble);
        gpu_release_texture(texture);
        return 0;
    }
    const int32_t width = picture->width, height = picture->height, bpp = picture->components;
    const unsigned char* pixels = picture->pixels[0];
    // Source rows are packed, while destination rows are locked.pitch bytes apart, which may be
    // more than width * 4. The cast to size_t comes first so that the row offset is not computed
    // in 32 bits.
    for (int32_t y = 0; y < height; ++y) {
        const unsigned char* s = pixels + static_cast<std::size_t>(y) * width * bpp;
        uint8_t* d = static_cast<uint8_t*>(locked.bits) + static_cast<std::size_t>(y) * locked.pitch;
        for (int32_t x = 0; x < width; ++x, s += bpp, d += 4) {
            // Red and blue swap places, since a8r8g8b8 lies in memory as blue, green, red, alpha.
            // A three-byte pixel 10, 20, 30 becomes 30, 20, 10, 255, opaque for want of an alpha
            // byte.
            d[0] = s[2];
            d[1] = s[1];
            d[2] = s[0];
            d[3] = bpp == 4 ? s[3] : 255;
        }
    }
    gpu_unlock_rect(texture, 0);

    texture_entry* entry = static_cast<texture_entry*>(mem_alloc(sizeof(texture_entry)));
    // No slot owns the texture yet, so it has to be released here before the exception leaves.
    if (!entry) {
        gpu_release_texture(texture);
        throw std::bad_alloc();
    }
    // With no flag set, set_texture chooses wrapping both ways, point filtering and no mip filter.
    entry->flags = 0;
    entry->texture = texture;
    texture_table* table = g_texture_table;
    // The lowest free slot wins, so a released handle is reused: with 1, 2 and 3 taken and 2
    // released, the next texture gets 2. Slot 0 is never filled, which leaves 0 free to mean
    // failure. A full or absent table falls through to the cleanup below.
    for (int handle = 1; table && handle < k_texture_slots; ++handle) {
        if (!table->slots[handle]) {
            table->slots[handle] = entry;
            return handle;
        }
    }
    log_warning("%s", k_texture_trouble);
    gpu_release_texture(texture);
    mem_free(entry);
    return 0;
}

// Clears the device's bindings only. The entries remembered in stage_textures stay, and callers
// that free an entry must deal with those themselves.
static void unbind_every_stage()
{
    gpu_device* device = g_gfx ? g_gfx->device : nullptr;
    if (!device) return;
    const uint32_t stages = gfx_stage_count();
    for (uint32_t stage = 0; stage < stages; ++stage) gpu_set_texture(device, stage, nullptr);
}

// Every stage is unbound even when the handle names nothing; an empty or out-of-range handle then
// frees nothing.
void release_texture(int handle)
{
    texture_table* table = g_texture_table;
    gfx_frame_enter();
    unbind_every_stage();
    texture_entry* entry = table && handle > 0 && handle < k_texture_slots ? table->slots[handle] : nullptr;
    if (table) {
        // set_texture reads the flags of the remembered entry, so no stage may still point at this
        // one once it is freed.
        for (texture_entry*& bound : table->stage_textures)
            if (bound && bound == entry) bound = nullptr;
    }
    if (entry) {
        gpu_release_texture(entry->texture);
        mem_free(entry);
        table->slots[handle] = nullptr;
    }
    gfx_frame_leave();
}

// The table goes too, so remembered stage entries need no clearing. A second call finds no table
// and returns, and create_texture yields 0 until a table is set again.
void release_all_textures()
{
    texture_table* table = g_texture_table;
    if (!table) return;
    gfx_frame_enter();
    unbind_every_stage();
    for (texture_entry*& entry : table->slots) {
        if (!entry) continue;
        gpu_release_texture(entry->texture);
        mem_free(entry);
        entry = nullptr;
    }
    mem_free(table);
    g_texture_table = nullptr;
    gfx_frame_leave();
}

void set_texture(uint32_t stage, uint32_t handle)
{
    texture_table* table = g_texture_table;
    const uint32_t stages = gfx_stage_count();
    // Zero stages must be ruled out before the clamp below, where stages - 1 would wrap to the
    // largest unsigned value.
    if (!table || stages == 0) return;
    // Out-of-range numbers are clamped, not refused: with 8 stages, stage 9 means stage 7.
    if (handle > k_texture_slots - 1) handle = k_texture_slots - 1;
    if (stage > stages - 1) stage = stages - 1;

    texture_entry* entry = table->slots[handle];
    if (!entry) {
        // The device keeps whatever it had on the stage.
        table->stage_textures[stage] = nullptr;
        return;
    }
    gpu_device* device = g_gfx->device;
    const texture_entry* had = table->stage_textures[stage];
    // Sampler states belong to the stage, not the texture, so they are sent again only when the
    // flags change or nothing is remembered. The texture itself is set every time.
    if (!had || had->flags != entry->flags) {
        const uint32_t f = entry->flags;
        gpu_set_sampler_state(device, stage, gpu_samp_addressu, f & clamp_u ? gpu_taddress_clamp : gpu_taddress_wrap);
        gpu_set_sampler_state(device, stage, gpu_samp_addressv, f & clamp_v ? gpu_taddress_clamp : gpu_taddress_wrap);
        const uint32_t filter = f & linear_filter ? gpu_texf_linear : gpu_texf_point;
        gpu_set_sampler_state(device, stage, gpu_samp_magfilter, filter);
        gpu_set_sampler_state(device, stage, gpu_samp_minfilter, filter);
        gpu_set_sampler_state(device, stage, gpu_samp_mipfilter, f & mip_linear ? gpu_texf_linear : gpu_texf_none);
    }
    table->stage_textures[stage] = entry;
    gfx_check(gpu_set_texture(device, stage, entry->texture));
}

// ---------------------------------------------------------------------------
// Stage programs

constexpr int k_program_line = 240;  // 239 characters and the terminator

// Only the first letter of a word counts, and it must be lower case. An unknown or missing word
// gives the current colour, the result of the stage before.
static uint32_t stage_argument(char letter)
{
    switch (letter) {
    case 'c': return gpu_ta_constant;
    case 'd': return gpu_ta_diffuse;
    case 'f': return gpu_ta_tfactor;
    case 'm': return gpu_ta_selectmask;
    case 'r': return gpu_ta_temp;
    case 's': return gpu_ta_specular;
    case 't': return gpu_ta_texture;
    default: return gpu_ta_current;
    }
}

// A missing operator selects the first argument alone, so the second has no effect.
static uint32_t stage_operator(char symbol)
{
    switch (symbol) {
    case '*': return gpu_top_modulate;
    case '+': return gpu_top_add;
    case '-': return gpu_top_subtract;
    default: return gpu_top_selectarg1;
    }
}

// Lines act on stage 0 until one whose target starts with 'u' moves on to the next. For "rgb = tex
// * diffuse", 'r' picks the colour states, '*' modulate, 't' the texture and 'd' the diffuse
// colour.
void set_stage_program(const char* text)
{
    if (!g_gfx || !g_gfx->device) throw k_d3d_error;
    gpu_device* device = g_gfx->device;
    uint32_t stage = 0;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, '\n');
        std::size_t length = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        char line[k_program_line];
        // An overlong line is cut to 239 characters, but p later advances past its real end, so
        // the tail is not taken for another line.
        const std::size_t copied = length < k_program_line - 1 ? length : k_program_line - 1;
        std::memcpy(line, p, copied);
        line[copied] = '\0';

        // sscanf leaves unmatched words untouched, so the empty starting values are what a short
        // or blank line is read as. Each width leaves room for the terminator.
        char target[8] = "", first[10] = "", symbol[12] = "", second[10] = "";
        std::sscanf(line, "%7s = %9s %11s %9s", target, first, symbol, second);
        uint32_t op_state = 0, arg1_state = 0, arg2_state = 0;
        if (target[0] == 'r') {
            op_state = gpu_tss_colorop;
            arg1_state = gpu_tss_colorarg1;
            arg2_state = gpu_tss_colorarg2;
        } else if (target[0] == 'a') {
            op_state = gpu_tss_alphaop;
            arg1_state = gpu_tss_alphaarg1;
            arg2_state = gpu_tss_alphaarg2;
        } else if (target[0] == 'u') {
            ++stage;
        }
        // Any other target sets nothing.
        if (op_state) {
            gfx_check(gpu_set_texture_stage_state(device, stage, op_state, stage_operator(symbol[0])));
            gfx_check(gpu_set_texture_stage_state(device, stage, arg1_state, stage_argument(first[0])));
            gfx_check(gpu_set_texture_stage_state(device, stage, arg2_state, stage_argument(second[0])));
        }
        if (!end) break;
        p = end + 1;
    }
    const uint32_t stages = gfx_stage_count();
    for (uint32_t s = stage + 1; s < stages; ++s) {
        gfx_check(gpu_set_texture_stage_state(device, s, gpu_tss_colorop, gpu_top_disable));
        gfx_check(gpu_set_texture_stage_state(device, s, gpu_tss_alphaop, gpu_top_disable));
    }
}
