/*
 * Checks which heap a block comes from, how much the private heap reports in use, and what the
 * user is told when memory runs out. Blocks carry a tag naming their heap, which the tests read
 * back. Two tests shrink the private heap for their duration to force the fallback to the general
 * one.
 */
#include "diagnostics/memory.h"

#include "platform/window.h"
#include "tests/test_support.h"

#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <vector>

namespace {

TEST(memory, blocks_are_tagged_aligned_and_distinct)
{
    void* a = mem_alloc(0);
    void* b = mem_alloc(0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(mem_block_tag(a), mem_tag_private);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 16, 0u);
    mem_free(a);
    mem_free(b);
    mem_free(nullptr);
}

TEST(memory, new_and_delete_go_through_the_private_heap)
{
    // Compared with a starting figure, because other live blocks count too. 100000 doubles of 8
    // bytes make the 800000.
    const std::size_t before = mem_private_in_use();
    std::vector<double>* v = new std::vector<double>(100000, 1.5);
    EXPECT_GE(mem_private_in_use(), before + 800000);
    EXPECT_EQ(mem_block_tag(v->data()), mem_tag_private);
    delete v;
    EXPECT_LT(mem_private_in_use(), before + 1000);
}

// The private heap limited for as long as this lives.
struct heap_room {
    // The destructor passes 0, which lifts the limit even when an assertion leaves the test early.
    explicit heap_room(std::size_t room) { mem_heap_limit_for_test(room); }
    ~heap_room() { mem_heap_limit_for_test(0); }
};

int g_fatal_boxes;
char g_fatal_text[256];
// Counts just the expected warning but keeps the text of any box.
int count_fatal(window_handle, const char* text, const char* caption, uint32_t flags)
{
    if (std::strcmp(caption, "Fatal Error") == 0 && flags == mb_icon_warning) ++g_fatal_boxes;
    std::snprintf(g_fatal_text, sizeof g_fatal_text, "%s", text);
    return id_ok;
}

TEST(memory, full_private_heap_falls_back_and_both_refusing_tells_once_per_call)
{
    scoped_box_handler boxes(count_fatal);
    g_fatal_boxes = 0;
    heap_room room(1 << 20);

    void* small = mem_alloc(1000);
    EXPECT_EQ(mem_block_tag(small), mem_tag_private);
    void* big = mem_alloc(2 << 20);  // past the private maximum: general heap
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(mem_block_tag(big), mem_tag_general);
    mem_free(big);
    mem_free(small);
    EXPECT_EQ(g_fatal_boxes, 0);

    // Nothing can give this much; the user hears of each failed call once.
    EXPECT_EQ(mem_alloc(SIZE_MAX / 2), nullptr);
    // The largest size there is, so adding anything to it would wrap round to a small request.
    EXPECT_EQ(mem_alloc(SIZE_MAX), nullptr);
    EXPECT_EQ(g_fatal_boxes, 2);
    EXPECT_STREQ(g_fatal_text,
                 "Your computer does not have enough memory to run Wavelume try removing pictures from the picture list");
    EXPECT_THROW(mem_alloc_or_throw(SIZE_MAX / 2), std::bad_alloc);
    EXPECT_EQ(g_fatal_boxes, 3);
}

TEST(memory, general_block_freed_while_private_heap_exists)
{
    heap_room room(1 << 16);
    void* big = mem_alloc(1 << 17);
    ASSERT_EQ(mem_block_tag(big), mem_tag_general);
    // Taken while the general block lives: freeing it must not touch the private count.
    const std::size_t in_use = mem_private_in_use();
    mem_free(big);
    EXPECT_EQ(mem_private_in_use(), in_use);
}

}  // namespace
