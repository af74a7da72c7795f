// Managed textures. The system-memory copy is what LockRect hands out, on any
// thread; only the device's thread makes and fills the GL copy, at BeginScene or
// when a draw first uses a texture unlocked since then. Once the GL copy holds
// what was written, the system copy goes (a 2048 x 2048 picture is 16 MiB of it)
// and the device's thread reads it back from GL when the texture is locked again,
// or when the device goes while the texture is still held; a lock on another
// thread then has nothing to hand out. Reset keeps the GL copy.
#include "platform/gpu_gl.h"

#include "diagnostics/memory.h"

#include <cstring>
#include <new>

// Keeps each managed texture as system memory plus a GL copy that is refreshed on demand. A
// writing unlock raises version, and upload sends the bits when uploaded_version lags behind,
// called from gpu_textures_sync for all live textures or gpu_texture_sync_one for one. The last
// release takes a texture off the live list and frees it, or parks it on the dead list until
// delete_dead can give back its GL name. The device's texture lock guards both lists and the
// versions, and link and unlink expect it to be held.
static void link(gpu_texture** list, gpu_texture* t)
{
    t->prev = nullptr;
    t->next = *list;
    if (*list) (*list)->prev = t;
    *list = t;
}

// The list must be the one that holds the texture, since removing its head rewrites the list
// pointer.
static void unlink(gpu_texture** list, gpu_texture* t)
{
    if (t->prev) t->prev->next = t->next;
    else *list = t->next;
    if (t->next) t->next->prev = t->prev;
    t->prev = t->next = nullptr;
}

gpu_result gpu_create_texture(gpu_device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                              uint32_t format, uint32_t pool, gpu_texture** out)
{
    if (!out) return gpu_err_invalid_call;
    *out = nullptr;
    // Levels may be 0 or 1, and both give the single level kept here.
    if (!device || width == 0 || height == 0 || levels > 1 || usage != 0) return gpu_err_invalid_call;
    if (width > device->caps.max_texture_width || height > device->caps.max_texture_height) return gpu_err_invalid_call;
    if (format != gpu_fmt_a8r8g8b8 || pool != gpu_pool_managed) return gpu_err_invalid_call;

    gpu_texture* t = new (std::nothrow) gpu_texture{};
    if (!t) return gpu_err_out_of_memory;
    // Widened before multiplying, because 32768 * 32768 * 4 would already overflow 32 bits.
    const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
    t->bits = static_cast<uint8_t*>(mem_alloc(bytes));
    if (!t->bits) {
        delete t;
        return gpu_err_out_of_memory;
    }
    std::memset(t->bits, 0, bytes);
    t->device = device;
    t->width = width;
    t->height = height;
    // This first reference belongs to the caller, who gives it up through gpu_release_texture.
    t->references.store(1);
    t->version = 1;  // the GL copy does not exist yet
    {
        std::lock_guard<std::mutex> guard(device->texture_lock);
        link(&device->live_textures, t);
    }
    *out = t;
    return gpu_ok;
}

// Under the device's texture lock, on its thread: the system copy again from GL.
static bool restore_copy(gpu_texture* t)
{
    if (t->bits) return true;
    if (!t->name || !gpu_make_current(t->device)) return false;
    t->bits = static_cast<uint8_t*>(mem_alloc(static_cast<std::size_t>(t->width) * t->height * 4));
    if (!t->bits) return false;
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, t->name);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_BGRA, GL_UNSIGNED_BYTE, t->bits);
    return true;
}

gpu_result gpu_lock_rect(gpu_texture* texture, uint32_t level, gpu_locked_rect* locked, const gpu_rect* rect,
                         uint32_t flags)
{
    if (!texture || !locked || level != 0) return gpu_err_invalid_call;
    const uint32_t w = texture->width, h = texture->height;
    if (rect && (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(w) ||
                 rect->bottom > static_cast<int32_t>(h) || rect->left >= rect->right || rect->top >= rect->bottom))
        return gpu_err_invalid_call;
    gpu_device* device = texture->device;
    std::unique_lock<std::mutex> guard;
    if (device) guard = std::unique_lock<std::mutex>(device->texture_lock);
    if (texture->locked) return gpu_err_invalid_call;
    if (!texture->bits && !(device && restore_copy(texture))) return gpu_err_invalid_call;
    texture->locked = true;
    texture->lock_writes = (flags & gpu_lock_readonly) == 0;
    const std::size_t x = rect ? static_cast<std::size_t>(rect->left) : 0;
    const std::size_t y = rect ? static_cast<std::size_t>(rect->top) : 0;
    locked->pitch = static_cast<int32_t>(w * 4);
    locked->bits = texture->bits + y * w * 4 + x * 4;
    return gpu_ok;
}

gpu_result gpu_unlock_rect(gpu_texture* texture, uint32_t level)
{
    if (!texture || level != 0) return gpu_err_invalid_call;
    gpu_device* device = texture->device;
    std::unique_lock<std::mutex> guard;
    if (device) guard = std::unique_lock<std::mutex>(device->texture_lock);
    if (!texture->locked) return gpu_err_invalid_call;
    texture->locked = false;
    if (texture->lock_writes) ++texture->version;
    return gpu_ok;
}

void gpu_texture_add_reference(gpu_texture* texture) { texture->references.fetch_add(1); }

void gpu_release_texture(gpu_texture* texture)
{
    // fetch_sub returns the count before the subtraction, so 1 marks the last reference.
    if (!texture || texture->references.fetch_sub(1) != 1) return;
    gpu_device* device = texture->device;
    if (device) {
        std::lock_guard<std::mutex> guard(device->texture_lock);
        unlink(&device->live_textures, texture);
        mem_free(texture->bits);
        texture->bits = nullptr;
        // Its GL name can only be given back on the device's thread.
        if (texture->name) {
            // Only the record and its GL name live on here; the pixels are already freed, and
            // delete_dead removes the rest.
            link(&device->dead_textures, texture);
            return;
        }
    } else {
        mem_free(texture->bits);
    }
    delete texture;
}

// Under the device's texture lock, on its thread. A texture that has been
// written (version above 1) and sent keeps no system copy.
static void upload(gpu_texture* t)
{
    if (t->locked) return;
    if (t->version == t->uploaded_version) {
        if (t->bits && t->name && t->version > 1) {
            mem_free(t->bits);
            t->bits = nullptr;
        }
        return;
    }
    const GLsizei w = static_cast<GLsizei>(t->width), h = static_cast<GLsizei>(t->height);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    if (!t->name) {
        glGenTextures(1, &t->name);
        glBindTexture(GL_TEXTURE_2D, t->name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        // Rows go up in the order they are stored: texture coordinate v = 0 is the first row.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, t->bits);
    } else {
        glBindTexture(GL_TEXTURE_2D, t->name);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, t->bits);
    }
    t->uploaded_version = t->version;
    if (t->version > 1) {
        mem_free(t->bits);
        t->bits = nullptr;
    }
}

static void delete_dead(gpu_device* device)
{
    while (gpu_texture* t = device->dead_textures) {
        unlink(&device->dead_textures, t);
        glDeleteTextures(1, &t->name);
        delete t;
    }
}

void gpu_textures_sync(gpu_device* device)
{
    std::lock_guard<std::mutex> guard(device->texture_lock);
    delete_dead(device);
    for (gpu_texture* t = device->live_textures; t; t = t->next) upload(t);
}

GLuint gpu_texture_sync_one(gpu_texture* texture)
{
    gpu_device* device = texture->device;
    if (!device) return 0;
    std::lock_guard<std::mutex> guard(device->texture_lock);
    upload(texture);
    // 0 when the texture has been locked since before its first upload; bind_stage then treats the
    // stage as having none.
    return texture->name;
}

uint32_t gpu_pending_uploads(gpu_device* device)
{
    if (!device) return 0;
    std::lock_guard<std::mutex> guard(device->texture_lock);
    uint32_t count = 0;
    // Locked textures count too, though upload skips them, so the result can be above 0 right
    // after gpu_textures_sync.
    for (gpu_texture* t = device->live_textures; t; t = t->next)
        if (t->version != t->uploaded_version) ++count;
    return count;
}

// The device is going: textures still held get their system copy back and lose
// the GL one.
void gpu_textures_forget_device(gpu_device* device)
{
    std::lock_guard<std::mutex> guard(device->texture_lock);
    delete_dead(device);
    while (gpu_texture* t = device->live_textures) {
        unlink(&device->live_textures, t);
        restore_copy(t);
        glDeleteTextures(1, &t->name);
        t->name = 0;
        t->device = nullptr;
    }
}
