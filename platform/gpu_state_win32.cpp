// The device's states, set and read through the real device, the indexed draw
// from system memory, and the D3DX font and matrix helper.
#include "platform/gpu_win32.h"

#include <new>

// The seam's state number is cast straight to Direct3D's enum, so the two numberings have to
// agree. The HRESULT goes back unchanged as the gpu_result.
gpu_result gpu_set_render_state(gpu_device* device, uint32_t state, uint32_t value)
{
    if (!device) return gpu_err_invalid_call;
    return device->device->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
}

gpu_result gpu_get_render_state(gpu_device* device, uint32_t state, uint32_t* value)
{
    if (!device || !value) return gpu_err_invalid_call;
    // DWORD is unsigned long on Windows, a different type from uint32_t, so the runtime cannot
    // write through the caller's pointer directly. Starting at 0 means a failed call that leaves v
    // alone still gives the caller a defined value.
    DWORD v = 0;
    const HRESULT r = device->device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &v);
    *value = v;
    return r;
}

// The sampler number is not checked against k_gpu_samplers here, unlike the stage in
// gpu_set_texture; the runtime's answer decides.
gpu_result gpu_set_sampler_state(gpu_device* device, uint32_t sampler, uint32_t type, uint32_t value)
{
    if (!device) return gpu_err_invalid_call;
    return device->device->SetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), value);
}

gpu_result gpu_get_sampler_state(gpu_device* device, uint32_t sampler, uint32_t type, uint32_t* value)
{
    if (!device || !value) return gpu_err_invalid_call;
    DWORD v = 0;
    const HRESULT r = device->device->GetSamplerState(sampler, static_cast<D3DSAMPLERSTATETYPE>(type), &v);
    *value = v;
    return r;
}

gpu_result gpu_set_texture_stage_state(gpu_device* device, uint32_t stage, uint32_t type, uint32_t value)
{
    if (!device) return gpu_err_invalid_call;
    return device->device->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value);
}

gpu_result gpu_get_texture_stage_state(gpu_device* device, uint32_t stage, uint32_t type, uint32_t* value)
{
    if (!device || !value) return gpu_err_invalid_call;
    DWORD v = 0;
    const HRESULT r = device->device->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &v);
    *value = v;
    return r;
}

// Binding holds a reference through device->bound. A texture created with count 1 goes to 2 when
// bound; if its creator then releases it, the count is 1 and the record lives until the stage is
// given something else.
gpu_result gpu_set_texture(gpu_device* device, uint32_t stage, gpu_texture* texture)
{
    if (!device || stage >= k_gpu_samplers) return gpu_err_invalid_call;
    // This also refuses a texture that outlived its device, since gpu_textures_forget_device sets
    // its device to null.
    if (texture && texture->device != device) return gpu_err_invalid_call;
    // The runtime goes first, so that a refusal leaves device->bound and the reference counts as
    // they were.
    const HRESULT r = device->device->SetTexture(stage, texture ? texture->texture : nullptr);
    if (FAILED(r)) return r;
    gpu_texture* old = device->bound[stage];
    // Binding the same texture again must not count twice, because the stage gives back only one
    // reference later.
    if (old == texture) return gpu_ok;
    if (texture) gpu_texture_add_reference(texture);
    device->bound[stage] = texture;
    // This may be the last reference and delete the record, so the slot has to point elsewhere by
    // now. The release takes the device's texture lock, which must not be held here.
    if (old) gpu_release_texture(old);
    return gpu_ok;
}

// The device's own answer, as the record that wraps it.
gpu_result gpu_get_texture(gpu_device* device, uint32_t stage, gpu_texture** texture)
{
    if (!device || !texture || stage >= k_gpu_samplers) return gpu_err_invalid_call;
    IDirect3DBaseTexture9* held = nullptr;
    const HRESULT r = device->device->GetTexture(stage, &held);
    if (FAILED(r)) return r;
    gpu_texture* ours = device->bound[stage];
    // GetTexture adds a reference to what it returns. It is given back at once, and from here on
    // held serves only as an address to compare.
    if (held) held->Release();
    // An empty stage matches when both sides are null, and the caller gets null with gpu_ok. On a
    // mismatch the caller's pointer is left unwritten.
    if (held != (ours ? static_cast<IDirect3DBaseTexture9*>(ours->texture) : nullptr)) return gpu_err_fail;
    *texture = ours;
    // No reference is added for the caller, who must add one to keep the texture beyond its
    // binding.
    return gpu_ok;
}

gpu_result gpu_set_transform(gpu_device* device, uint32_t state, const gpu_matrix* matrix)
{
    if (!device || !matrix) return gpu_err_invalid_call;
    // The reinterpret_cast here and in gpu_get_transform relies on both types having the same
    // layout; the assertion catches only a difference in size.
    static_assert(sizeof(D3DMATRIX) == sizeof(gpu_matrix), "sixteen floats, row by row");
    return device->device->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state),
                                        reinterpret_cast<const D3DMATRIX*>(matrix));
}

gpu_result gpu_get_transform(gpu_device* device, uint32_t state, gpu_matrix* matrix)
{
    if (!device || !matrix) return gpu_err_invalid_call;
    // The runtime writes straight into the caller's matrix, so a failure does not overwrite it
    // with zeros as the getters with a local copy may do.
    return device->device->GetTransform(static_cast<D3DTRANSFORMSTATETYPE>(state), reinterpret_cast<D3DMATRIX*>(matrix));
}

gpu_result gpu_set_viewport(gpu_device* device, const gpu_viewport* viewport)
{
    if (!device || !viewport) return gpu_err_invalid_call;
    const D3DVIEWPORT9 v{viewport->x, viewport->y, viewport->width, viewport->height, viewport->min_z, viewport->max_z};
    return device->device->SetViewport(&v);
}

gpu_result gpu_get_viewport(gpu_device* device, gpu_viewport* viewport)
{
    if (!device || !viewport) return gpu_err_invalid_call;
    // Zeroed first, so the copy below is defined even when the call fails without filling it.
    D3DVIEWPORT9 v{};
    const HRESULT r = device->device->GetViewport(&v);
    *viewport = gpu_viewport{v.X, v.Y, v.Width, v.Height, v.MinZ, v.MaxZ};
    return r;
}

gpu_result gpu_set_scissor_rect(gpu_device* device, const gpu_rect* rect)
{
    if (!device || !rect) return gpu_err_invalid_call;
    const RECT r{rect->left, rect->top, rect->right, rect->bottom};
    return device->device->SetScissorRect(&r);
}

gpu_result gpu_get_scissor_rect(gpu_device* device, gpu_rect* rect)
{
    if (!device || !rect) return gpu_err_invalid_call;
    RECT r{};
    const HRESULT result = device->device->GetScissorRect(&r);
    *rect = gpu_rect{r.left, r.top, r.right, r.bottom};
    return result;
}

// The vertex format set here tells later draws how to read each vertex; the stride passed to the
// draw has to fit it.
gpu_result gpu_set_fvf(gpu_device* device, uint32_t fvf)
{
    if (!device) return gpu_err_invalid_call;
    return device->device->SetFVF(fvf);
}

gpu_result gpu_get_fvf(gpu_device* device, uint32_t* fvf)
{
    if (!device || !fvf) return gpu_err_invalid_call;
    DWORD v = 0;
    const HRESULT r = device->device->GetFVF(&v);
    *fvf = v;
    return r;
}

// Direct3D 9 draws only between BeginScene and EndScene; the seam holds to that
// whether or not the runtime checks it.
gpu_result gpu_draw_indexed_primitive_up(gpu_device* device, uint32_t primitive, uint32_t min_vertex_index,
                                         uint32_t vertex_count, uint32_t primitive_count, const void* indices,
                                         uint32_t index_format, const void* vertices, uint32_t stride)
{
    if (!device || !device->in_scene) return gpu_err_invalid_call;
    // Done before the draw so that gpu_pending_uploads stops counting the bound textures. One that
    // is still locked is skipped and stays behind.
    gpu_textures_preload_bound(device);
    // The count is of primitives, not indices: 2 triangles in a triangle list read 6 indices.
    // Direct3D clears stream 0 and the index buffer binding after this call.
    return device->device->DrawIndexedPrimitiveUP(static_cast<D3DPRIMITIVETYPE>(primitive), min_vertex_index,
                                                  vertex_count, primitive_count, indices,
                                                  static_cast<D3DFORMAT>(index_format), vertices, stride);
}

// ---------------------------------------------------------------------------
// D3DX

gpu_result gpu_create_font(gpu_device* device, int32_t height, uint32_t width, uint32_t weight, uint32_t mip_levels,
                           int32_t italic, uint32_t charset, uint32_t output_precision, uint32_t quality,
                           uint32_t pitch_and_family, const char* face, gpu_font** out)
{
    // Checked apart from the other arguments so that the caller's pointer can be cleared first;
    // each later failure then leaves it null.
    if (!out) return gpu_err_invalid_call;
    *out = nullptr;
    if (!device || !face) return gpu_err_invalid_call;
    gpu_font* font = new (std::nothrow) gpu_font{};
    if (!font) return gpu_err_out_of_memory;
    const HRESULT r = D3DXCreateFontA(device->device, height, width, weight, mip_levels, italic, charset,
                                      output_precision, quality, pitch_and_family, face, &font->font);
    // Without a D3DX font the record has nothing to wrap, so it is freed here and the runtime's
    // error is passed on.
    if (FAILED(r)) {
        delete font;
        return r;
    }
    *out = font;
    return gpu_ok;
}

// The record keeps no reference count, so each created font is released exactly once.
void gpu_release_font(gpu_font* font)
{
    if (!font) return;
    font->font->Release();
    delete font;
}

// The rectangle goes both ways: with the calculate-only format flag D3DX draws nothing and resizes
// it to fit the text, and the result is copied back. Returns the text height, or 0 on failure.
int32_t gpu_draw_text(gpu_font* font, const char* text, int32_t count, gpu_rect* rect, uint32_t format,
                      uint32_t colour)
{
    if (!font || !text || !rect) return 0;
    RECT r{rect->left, rect->top, rect->right, rect->bottom};
    // With no sprite given, D3DX draws through one of its own. A count of -1 means the text ends
    // at its null character.
    const int32_t height = font->font->DrawTextA(nullptr, text, count, &r, format, colour);
    *rect = gpu_rect{r.left, r.top, r.right, r.bottom};
    return height;
}

// D3DX finds the faces for characters the font's own lacks through the system's
// font linking; it asks nothing of this seam, so there is nothing to count.
void gpu_get_font_fallback_stats(const gpu_font*, gpu_font_fallback_stats* out)
{
    if (out) *out = gpu_font_fallback_stats{};
}

// Maps left to -1 and right to 1, bottom to -1 and top to 1, and z_near to 0 and z_far to 1. With
// left 0, right 800, top 0 and bottom 600, the point (0, 0) lands at (-1, 1), the upper left
// corner.
gpu_matrix* gpu_matrix_ortho_off_center_lh(gpu_matrix* out, float left, float right, float bottom, float top,
                                           float z_near, float z_far)
{
    D3DXMatrixOrthoOffCenterLH(reinterpret_cast<D3DXMATRIX*>(out), left, right, bottom, top, z_near, z_far);
    // Returned so that the call can be used inside another expression; it is the caller's own
    // matrix, not a new one.
    return out;
}
