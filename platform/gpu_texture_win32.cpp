// Managed textures over the real ones. The runtime keeps the system-memory copy
// that LockRect hands out and brings the video copy up to date itself; the seam
// tracks which copies are behind so that the device's thread sends them at
// BeginScene (PreLoad) rather than in the middle of a frame's first draw.
#include "platform/gpu_win32.h"

#include <new>

static void link(gpu_texture** list, gpu_texture* t)
{
    t->prev = nullptr;
    t->next = *list;
    if (*list) (*list)->prev = t;
    *list = t;
}

static void unlink(gpu_texture** list, gpu_texture* t)
{
    if (t->prev) t->prev->next = t->next;
    else *list = t->next;
    if (t->next) t->next->prev = t->prev;
    t->prev = t->next = nullptr;
}

// The seam offers one kind of texture: one level of A8R8G8B8 in the managed pool.
gpu_result gpu_create_texture(gpu_device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, uint32_t pool, gpu_texture** out)
{
    if (!out) return gpu_err_invalid_call;
    *out = nullptr;
    if (!device || width == 0 || height == 0 || levels > 1 || usage != 0) return gpu_err_invalid_call;
    if (width > device->caps.max_texture_width || height > device->caps.max_texture_height) return gpu_err_invalid_call;
    if (format != gpu_fmt_a8r8g8b8 || pool != gpu_pool_managed) return gpu_err_invalid_call;

    gpu_texture* t = new (std::nothrow) gpu_texture{};
    if (!t) return gpu_err_out_of_memory;
    const HRESULT r =
        device->device->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t->texture, nullptr);
    if (FAILED(r)) {
        delete t;
        return r;
    }
    t->device = device;
    t->references.store(1);
    t->behind = true;  // nothing is in video memory yet
    {
        std::lock_guard<std::mutex> guard(device->texture_lock);
        link(&device->live_textures, t);
    }
    *out = t;
    return gpu_ok;
}

gpu_result gpu_lock_rect(gpu_texture* texture, uint32_t level, gpu_locked_rect* locked, const gpu_rect* rect,
                         uint32_t flags)
{
    if (!texture || !locked) return gpu_err_invalid_call;
    gpu_device* device = texture->device;
    std::unique_lock<std::mutex> guard;
    if (device) guard = std::unique_lock<std::mutex>(device->texture_lock);
    if (texture->locked) return gpu_err_invalid_call;
    const RECT r = rect ? RECT{rect->left, rect->top, rect->right, rect->bottom} : RECT{};
    D3DLOCKED_RECT got{};
    const HRESULT result = texture->texture->LockRect(level, &got, rect ? &r : nullptr, flags);
    if (FAILED(result)) return result;
    texture->locked = true;
    texture->lock_writes = (flags & gpu_lock_readonly) == 0;
    locked->pitch = got.Pitch;
    locked->bits = got.pBits;
    return gpu_ok;
}

gpu_result gpu_unlock_rect(gpu_texture* texture, uint32_t level)
{
    if (!texture) return gpu_err_invalid_call;
    gpu_device* device = texture->device;
    std::unique_lock<std::mutex> guard;
    if (device) guard = std::unique_lock<std::mutex>(device->texture_lock);
    if (!texture->locked) return gpu_err_invalid_call;
    const HRESULT r = texture->texture->UnlockRect(level);
    if (FAILED(r)) return r;
    texture->locked = false;
    if (texture->lock_writes) texture->behind = true;
    return gpu_ok;
}

void gpu_texture_add_reference(gpu_texture* texture) { texture->references.fetch_add(1); }

void gpu_release_texture(gpu_texture* texture)
{
    if (!texture || texture->references.fetch_sub(1) != 1) return;
    if (gpu_device* device = texture->device) {
        std::lock_guard<std::mutex> guard(device->texture_lock);
        unlink(&device->live_textures, texture);
    }
    texture->texture->Release();
    delete texture;
}

// Under the device's texture lock.
static void preload(gpu_texture* t)
{
    if (t->locked || !t->behind) return;
    t->texture->PreLoad();
    t->behind = false;
}

void gpu_textures_preload(gpu_device* device)
{
    std::lock_guard<std::mutex> guard(device->texture_lock);
    for (gpu_texture* t = device->live_textures; t; t = t->next) preload(t);
}

// The draw itself would send them; this only keeps the count true.
void gpu_textures_preload_bound(gpu_device* device)
{
    std::lock_guard<std::mutex> guard(device->texture_lock);
    for (gpu_texture* t : device->bound)
        if (t) preload(t);
}

uint32_t gpu_pending_uploads(gpu_device* device)
{
    if (!device) return 0;
    std::lock_guard<std::mutex> guard(device->texture_lock);
    uint32_t count = 0;
    for (gpu_texture* t = device->live_textures; t; t = t->next)
        if (t->behind) ++count;
    return count;
}

void gpu_textures_forget_device(gpu_device* device)
{
    std::lock_guard<std::mutex> guard(device->texture_lock);
    while (gpu_texture* t = device->live_textures) {
        unlink(&device->live_textures, t);
        t->device = nullptr;
    }
}
