#include "diagnostics/memory.h"

#include "platform/os.h"
#include "platform/window.h"

#include <mutex>
#include <new>

// The caller's bytes follow a 16-byte header whose last word is the tag, so the
// tag is the word just before the pointer and blocks keep the 16-byte alignment
// that new and the vector code rely on.
static constexpr std::size_t k_header = 16;

static os_heap* g_private_heap;
static std::size_t g_private_heap_maximum;
static bool g_heap_tried;
static std::mutex g_heap_create_lock;

static const char* const k_no_heap_text = "Your computer does not meet the system requirements for Wavelume";
static const char* const k_no_memory_text =
    "Your computer does not have enough memory to run Wavelume try removing pictures from the picture list";

void mem_heap_create()
{
    std::lock_guard<std::mutex> guard(g_heap_create_lock);
    if (g_heap_tried) return;
    g_heap_tried = true;
    g_private_heap_maximum = k_private_heap_maximum;
    g_private_heap = os_heap_create(k_private_heap_initial, g_private_heap_maximum);
    if (!g_private_heap) {
        g_private_heap_maximum = k_private_heap_fallback;
        g_private_heap = os_heap_create(k_private_heap_initial, g_private_heap_maximum);
    }
    if (!g_private_heap) window_message_box(0, k_no_heap_text, "Fatal Error", mb_icon_warning);
}

void mem_heap_destroy()
{
    std::lock_guard<std::mutex> guard(g_heap_create_lock);
    os_heap_destroy(g_private_heap);
    g_private_heap = nullptr;
}

void mem_heap_limit_for_test(std::size_t room)
{
    if (!g_heap_tried) mem_heap_create();
    std::lock_guard<std::mutex> guard(g_heap_create_lock);
    os_heap_set_maximum(g_private_heap, room ? os_heap_in_use(g_private_heap) + room : g_private_heap_maximum);
}

std::size_t mem_private_in_use() { return os_heap_in_use(g_private_heap); }

static void* tag_block(void* block, uint32_t tag)
{
    char* p = static_cast<char*>(block) + k_header;
    reinterpret_cast<uint32_t*>(p)[-1] = tag;
    return p;
}

void* mem_alloc(std::size_t size)
{
    if (!g_heap_tried) mem_heap_create();
    if (size > SIZE_MAX - k_header) size = SIZE_MAX - k_header;  // fails below, as it should
    if (void* block = os_heap_alloc(g_private_heap, size + k_header)) return tag_block(block, mem_tag_private);
    if (void* block = os_general_alloc(size + k_header)) return tag_block(block, mem_tag_general);
    window_message_box(0, k_no_memory_text, "Fatal Error", mb_icon_warning);
    return nullptr;
}

void* mem_alloc_or_throw(std::size_t size)
{
    void* p = mem_alloc(size);
    if (!p) throw std::bad_alloc();
    return p;
}

uint32_t mem_block_tag(const void* pointer) { return static_cast<const uint32_t*>(pointer)[-1]; }

void mem_free(void* pointer)
{
    if (!pointer) return;
    void* block = static_cast<char*>(pointer) - k_header;
    // A private block freed after the heap is gone (a static destructor at exit)
    // is still a plain block underneath; os_heap_free with no heap just frees it.
    if (mem_block_tag(pointer) == mem_tag_private) os_heap_free(g_private_heap, block);
    else os_general_free(block);
}

// The global allocation operators. Aligned forms (over 16 bytes) and everything
// else of the library come from the general-purpose heap directly.
void* operator new(std::size_t size) { return mem_alloc_or_throw(size); }
void* operator new[](std::size_t size) { return mem_alloc_or_throw(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return mem_alloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return mem_alloc(size); }
void operator delete(void* p) noexcept { mem_free(p); }
void operator delete[](void* p) noexcept { mem_free(p); }
void operator delete(void* p, std::size_t) noexcept { mem_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mem_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mem_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mem_free(p); }
