// The device's states as the caller sets and reads them. Nothing here touches GL:
// the draw sends them when it needs them, so a state set on another thread (the
// caller serialises it) never makes a GL call there.
#include "platform/gpu_gl.h"

#include <cstring>

// Keeps the device's drawing states as plain values that later draws read back. The setters check
// the handle and the index, store the value and return; a render, sampler or stage value is not
// itself checked, so code such as gpu_use_program has to cope with odd ones. gpu_default_states
// fills the whole set and reads the device's params and target, which must be in place before it
// runs. gpu_set_texture differs from the rest in that it also moves references.
static const gpu_matrix k_identity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// The states a new or reset device starts with.
void gpu_default_states(gpu_device* device)
{
    uint32_t* rs = device->render_states;
    // States not named below therefore start at 0, among them alpha test and specular. Bound
    // textures are not touched by this function, so their references stay as they are.
    std::memset(device->render_states, 0, sizeof device->render_states);
    // Depth testing starts on only when the device was asked for its own depth surface.
    rs[gpu_rs_zenable] = device->params.enable_auto_depth_stencil ? gpu_zb_true : gpu_zb_false;
    rs[gpu_rs_fillmode] = 3;   // D3DFILL_SOLID
    rs[gpu_rs_shademode] = 2;  // D3DSHADE_GOURAUD
    rs[gpu_rs_zwriteenable] = 1;
    rs[gpu_rs_srcblend] = gpu_blend_one;
    rs[gpu_rs_destblend] = gpu_blend_zero;
    rs[gpu_rs_cullmode] = gpu_cull_ccw;
    rs[gpu_rs_zfunc] = gpu_cmp_lessequal;
    rs[gpu_rs_alphafunc] = gpu_cmp_always;
    rs[gpu_rs_texturefactor] = 0xFFFFFFFFu;
    // While this is on, the vertex shader keeps only the alpha of the diffuse colour, so
    // untextured drawing comes out black until the caller turns it off.
    rs[gpu_rs_lighting] = 1;
    rs[gpu_rs_multisampleantialias] = 1;
    rs[gpu_rs_colorwriteenable] = 0xF;
    rs[gpu_rs_blendop] = gpu_blendop_add;

    for (uint32_t stage = 0; stage < k_gpu_stages; ++stage) {
        uint32_t* s = device->sampler_states[stage];
        // The size is taken from the array in the device, as s is only a pointer and would give
        // the size of one.
        std::memset(s, 0, sizeof device->sampler_states[stage]);
        s[gpu_samp_addressu] = s[gpu_samp_addressv] = s[gpu_samp_addressw] = gpu_taddress_wrap;
        s[gpu_samp_magfilter] = s[gpu_samp_minfilter] = gpu_texf_point;
        s[gpu_samp_mipfilter] = gpu_texf_none;
        s[10] = 1;  // D3DSAMP_MAXANISOTROPY

        uint32_t* t = device->stage_states[stage];
        std::memset(t, 0, sizeof device->stage_states[stage]);
        // Stage 0 multiplies its texture by the diffuse colour, and the disabled stage 1 ends the
        // chain there, so the default program has one stage. With no texture bound the texel is
        // white and the diffuse colour is left.
        t[gpu_tss_colorop] = stage == 0 ? gpu_top_modulate : gpu_top_disable;
        t[gpu_tss_alphaop] = stage == 0 ? gpu_top_selectarg1 : gpu_top_disable;
        t[gpu_tss_colorarg1] = t[gpu_tss_alphaarg1] = gpu_ta_texture;
        t[gpu_tss_colorarg2] = t[gpu_tss_alphaarg2] = gpu_ta_current;
        t[gpu_tss_colorarg0] = t[gpu_tss_alphaarg0] = t[gpu_tss_resultarg] = gpu_ta_current;
        t[gpu_tss_texcoordindex] = stage;
    }
    device->world = device->view = device->projection = k_identity;
    // Both cover the whole target, so a target of a new size has to exist before this runs.
    device->viewport = gpu_viewport{0, 0, device->target.width, device->target.height, 0.0f, 1.0f};
    device->scissor = gpu_rect{0, 0, static_cast<int32_t>(device->target.width),
                               static_cast<int32_t>(device->target.height)};
    device->fvf = 0;
}

gpu_result gpu_set_render_state(gpu_device* device, uint32_t state, uint32_t value)
{
    // The state is an index into the array, so this bound is what keeps the write inside it.
    if (!device || state >= gpu_render_state_count) return gpu_err_invalid_call;
    device->render_states[state] = value;
    return gpu_ok;
}

gpu_result gpu_get_render_state(gpu_device* device, uint32_t state, uint32_t* value)
{
    if (!device || !value || state >= gpu_render_state_count) return gpu_err_invalid_call;
    *value = device->render_states[state];
    return gpu_ok;
}

gpu_result gpu_set_sampler_state(gpu_device* device, uint32_t sampler, uint32_t type, uint32_t value)
{
    if (!device || sampler >= k_gpu_stages || type >= gpu_sampler_state_count) return gpu_err_invalid_call;
    device->sampler_states[sampler][type] = value;
    return gpu_ok;
}

gpu_result gpu_get_sampler_state(gpu_device* device, uint32_t sampler, uint32_t type, uint32_t* value)
{
    if (!device || !value || sampler >= k_gpu_stages || type >= gpu_sampler_state_count) return gpu_err_invalid_call;
    *value = device->sampler_states[sampler][type];
    return gpu_ok;
}

gpu_result gpu_set_texture_stage_state(gpu_device* device, uint32_t stage, uint32_t type, uint32_t value)
{
    if (!device || stage >= k_gpu_stages || type >= gpu_stage_state_count) return gpu_err_invalid_call;
    // A new operation or argument can lead gpu_use_program to another program at the next draw,
    // while a new constant only changes a uniform.
    device->stage_states[stage][type] = value;
    return gpu_ok;
}

gpu_result gpu_get_texture_stage_state(gpu_device* device, uint32_t stage, uint32_t type, uint32_t* value)
{
    if (!device || !value || stage >= k_gpu_stages || type >= gpu_stage_state_count) return gpu_err_invalid_call;
    *value = device->stage_states[stage][type];
    return gpu_ok;
}

// The device holds a reference to every bound texture, as the real one does, so a
// texture released while bound stays alive until it is unbound.
gpu_result gpu_set_texture(gpu_device* device, uint32_t stage, gpu_texture* texture)
{
    if (!device || stage >= k_gpu_stages) return gpu_err_invalid_call;
    // A texture that outlived its device has a null device and is refused here as well.
    if (texture && texture->device != device) return gpu_err_invalid_call;
    gpu_texture* old = device->textures[stage];
    // Binding the same texture again changes no count.
    if (old == texture) return gpu_ok;
    if (texture) gpu_texture_add_reference(texture);
    device->textures[stage] = texture;
    // Released last, once the slot no longer points at it, because this may free the texture.
    if (old) gpu_release_texture(old);
    return gpu_ok;
}

// Gives back the device's own pointer, null for an empty stage, without adding a reference as
// Direct3D 9 does. The caller must not release it unless it adds a reference of its own.
gpu_result gpu_get_texture(gpu_device* device, uint32_t stage, gpu_texture** texture)
{
    if (!device || !texture || stage >= k_gpu_stages) return gpu_err_invalid_call;
    *texture = device->textures[stage];
    return gpu_ok;
}

// Only the view, projection and one world matrix are kept; other transform states give null, which
// the callers report as an invalid call.
static gpu_matrix* transform_slot(gpu_device* device, uint32_t state)
{
    switch (state) {
    case gpu_ts_view: return &device->view;
    case gpu_ts_projection: return &device->projection;
    case gpu_ts_world: return &device->world;
    default: return nullptr;
    }
}

gpu_result gpu_set_transform(gpu_device* device, uint32_t state, const gpu_matrix* matrix)
{
    gpu_matrix* slot = device ? transform_slot(device, state) : nullptr;
    if (!slot || !matrix) return gpu_err_invalid_call;
    *slot = *matrix;
    return gpu_ok;
}

gpu_result gpu_get_transform(gpu_device* device, uint32_t state, gpu_matrix* matrix)
{
    gpu_matrix* slot = device ? transform_slot(device, state) : nullptr;
    if (!slot || !matrix) return gpu_err_invalid_call;
    *matrix = *slot;
    return gpu_ok;
}

gpu_result gpu_set_viewport(gpu_device* device, const gpu_viewport* viewport)
{
    if (!device || !viewport) return gpu_err_invalid_call;
    // Stored as given, zero sizes included; gpu_use_program replaces those when it sends the
    // viewport to the shader.
    device->viewport = *viewport;
    return gpu_ok;
}

gpu_result gpu_get_viewport(gpu_device* device, gpu_viewport* viewport)
{
    if (!device || !viewport) return gpu_err_invalid_call;
    *viewport = device->viewport;
    return gpu_ok;
}

gpu_result gpu_set_scissor_rect(gpu_device* device, const gpu_rect* rect)
{
    // An empty rectangle, such as left equal to right, is accepted; only a reversed one is
    // refused.
    if (!device || !rect || rect->right < rect->left || rect->bottom < rect->top) return gpu_err_invalid_call;
    device->scissor = *rect;
    return gpu_ok;
}

gpu_result gpu_get_scissor_rect(gpu_device* device, gpu_rect* rect)
{
    if (!device || !rect) return gpu_err_invalid_call;
    *rect = device->scissor;
    return gpu_ok;
}

gpu_result gpu_set_fvf(gpu_device* device, uint32_t fvf)
{
    if (!device) return gpu_err_invalid_call;
    device->fvf = fvf;
    return gpu_ok;
}

gpu_result gpu_get_fvf(gpu_device* device, uint32_t* fvf)
{
    if (!device || !fvf) return gpu_err_invalid_call;
    *fvf = device->fvf;
    return gpu_ok;
}

// Built for row vectors, so the offsets sit in the last row. With left 0 and right 640, x = 640
// gives 640 * 2 / 640 - 1 = 1; with top 0 and bottom 480, y = 480 gives -1. Depth runs from 0 at
// z_near to 1 at z_far. Opposite edges must differ, as each difference is a divisor.
gpu_matrix* gpu_matrix_ortho_off_center_lh(gpu_matrix* out, float left, float right, float bottom, float top,
                                           float z_near, float z_far)
{
    *out = gpu_matrix{};
    out->m[0][0] = 2.0f / (right - left);
    out->m[1][1] = 2.0f / (top - bottom);
    out->m[2][2] = 1.0f / (z_far - z_near);
    out->m[3][0] = (left + right) / (left - right);
    out->m[3][1] = (top + bottom) / (bottom - top);
    out->m[3][2] = z_near / (z_near - z_far);
    out->m[3][3] = 1.0f;
    return out;
}
