// The D3DX font drawing offscreen: the count bounds the text and each line is
// one cell high. On Linux, where the seam draws the font itself (FreeType and
// the font matcher): characters the main face (Liberation Sans Bold) lacks come
// from another installed face (DejaVu Sans), each is looked for once, and no
// byte sequence in a name makes the text reader go wrong. On Windows D3DX does
// all of that, reading the text in the system's code page.
#include "platform/gpu.h"

#include "tests/render/offscreen_device.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int32_t k_size = 480;

// Where the lit pixels of the red channel are.
struct ink {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1, count = 0;
    bool any() const { return count > 0; }
};

class GpuFont : public testing::Test {
protected:
    gpu_d3d* d3d = nullptr;
    gpu_device* device = nullptr;
    gpu_font* font = nullptr;

    void SetUp() override
    {
        if (!offscreen_device_available()) GTEST_SKIP() << k_no_offscreen_context;
        gpu_set_offscreen_size(k_size, k_size);
        d3d = gpu_create_d3d(gpu_sdk_version);
        ASSERT_NE(d3d, nullptr);
        gpu_present_params params{};
        params.windowed = 1;
        params.swap_effect = gpu_swap_discard;
        ASSERT_EQ(gpu_create_device(d3d, gpu_adapter_default, gpu_devtype_hal, 0,
                                    gpu_create_hardware_vertexprocessing, &params, &device),
                  gpu_ok);
        use_font(20);
    }

    void TearDown() override
    {
        gpu_release_font(font);
        gpu_release_device(device);
        gpu_release_d3d(d3d);
        gpu_set_offscreen_size(0, 0);
    }

    void use_font(int32_t height)
    {
        gpu_release_font(font);
        font = nullptr;
        ASSERT_EQ(gpu_create_font(device, height, 0, gpu_fw_bold, 0, 0, gpu_default_charset, 0, 0, 0, "arial", &font),
                  gpu_ok);
    }

    // One frame with the text in red from (x, y); its ink, and the height drawn.
    ink draw(const char* text, int32_t count = -1, int32_t x = 10, int32_t y = 10, int32_t* height = nullptr)
    {
        ink found;
        EXPECT_EQ(gpu_clear(device, 0, nullptr, gpu_clear_target, 0, 1.0f, 0), gpu_ok);
        EXPECT_EQ(gpu_begin_scene(device), gpu_ok);
        gpu_rect rect{x, y, k_size, k_size};
        const int32_t drawn = gpu_draw_text(font, text, count, &rect, gpu_dt_left | gpu_dt_top | gpu_dt_noclip,
                                            0xFFFF0000u);
        if (height) *height = drawn;
        gpu_end_scene(device);
        const std::vector<uint8_t> frame = read_back_buffer(device, k_size, k_size);
        for (int py = 0; py < k_size; ++py)
            for (int px = 0; px < k_size; ++px) {
                if (rgb_at(frame, k_size, px, py).r <= 64) continue;
                ++found.count;
                if (px < found.left) found.left = px;
                if (px > found.right) found.right = px;
                if (py < found.top) found.top = py;
                if (py > found.bottom) found.bottom = py;
            }
        return found;
    }

    gpu_font_fallback_stats stats()
    {
        gpu_font_fallback_stats s{};
        gpu_get_font_fallback_stats(font, &s);
        return s;
    }
};

TEST_F(GpuFont, TheCountBoundsTheTextAndEachLineIsOneCellHigh)
{
    int32_t height = 0;
    const ink two = draw("HH", -1, 10, 10, &height);
    ASSERT_TRUE(two.any());
    EXPECT_EQ(height, 20);
    const ink counted = draw("HHHH", 2);
    EXPECT_EQ(counted.count, two.count);
    EXPECT_EQ(counted.right, two.right);

    const ink lines = draw("H\nH", -1, 10, 10, &height);
    EXPECT_EQ(height, 40);
    EXPECT_EQ(lines.count, two.count) << "the same two letters, one under the other";
    EXPECT_EQ(lines.bottom - lines.top, two.bottom - two.top + 20);
    EXPECT_EQ(draw("", -1, 10, 10, &height).count, 0);
    EXPECT_EQ(height, 0);
}

#ifndef _WIN32
const char* const k_snowman = "\xE2\x98\x83";      // U+2603: DejaVu Sans has it, Liberation Sans not
const char* const k_nowhere = "\xF4\x8F\xBF\xBD";  // U+10FFFD: private use, in no installed face

TEST_F(GpuFont, CharacterTheFaceLacksComesFromAnotherFaceOnTheSameBaseline)
{
    const ink h = draw("H");
    const ink snowman = draw(k_snowman);
    ASSERT_TRUE(snowman.any()) << "U+2603 drew nothing";
    EXPECT_EQ(stats().searches, 1u);
    EXPECT_EQ(stats().faces, 1u);

    // Not the main face's box for a character it lacks.
    const ink box = draw(k_nowhere);
    ASSERT_TRUE(box.any()) << "the .notdef box";
    EXPECT_NE(snowman.count, box.count);

    // On the main face's baseline (the H stands on it), no higher than the cell.
    EXPECT_NEAR(snowman.bottom, h.bottom, 2);
    EXPECT_GE(snowman.top, 10);

    // After an H, the snowman's ink is right of the H's and the pen moved past it.
    const ink both = draw("H\xE2\x98\x83");
    EXPECT_EQ(both.left, h.left);
    EXPECT_GE(both.right - h.right, snowman.right - snowman.left);
    const ink after = draw("\xE2\x98\x83H");
    EXPECT_GT(after.right, snowman.right + (h.right - h.left));

    // A second fallback character from the face already held: no new question.
    draw("\xE2\x98\x80");  // U+2600, also DejaVu's
    EXPECT_EQ(stats().searches, 2u) << "one for U+2603, one for U+10FFFD, none for U+2600";
    EXPECT_EQ(stats().faces, 1u);
}

TEST_F(GpuFont, EachCharacterIsLookedForOnceEvenWithTheAtlasFull)
{
    // Glyphs this large fill the atlas after the first shelf.
    use_font(k_size);
    const ink h = draw("H", -1, 0, 0);
    ASSERT_TRUE(h.any());
    EXPECT_FALSE(draw("M", -1, 0, 0).any()) << "no room left: a gap, as always";
    EXPECT_FALSE(draw(k_snowman, -1, 0, 0).any());
    EXPECT_FALSE(draw(k_nowhere, -1, 0, 0).any());
    EXPECT_EQ(stats().searches, 2u);

    // Drawn again and again, measured again, but neither asks the matcher again.
    for (int frame = 0; frame < 3; ++frame) {
        draw("\xE2\x98\x83\xF4\x8F\xBF\xBD", -1, 0, 0);
        EXPECT_EQ(stats().searches, 2u) << "frame " << frame;
    }
    EXPECT_EQ(stats().faces, 1u);
    EXPECT_EQ(stats().missing, 1u);
    const ink again = draw("H", -1, 0, 0);
    EXPECT_EQ(again.count, h.count) << "what is in the atlas still draws";
}

TEST_F(GpuFont, MalformedUtf8IsReadByteByByteAsLatin1)
{
    struct text_case {
        const char* what;
        std::string bytes;
        int32_t unread = 0;  // bytes past the count
    };
    const text_case cases[] = {
        {"lone continuation", "A\x80\xBF" "B"},
        {"lead with no continuation", "A\xC3" "B"},
        {"overlong newline, two bytes", "A\xC0\x8A" "B"},
        {"overlong newline, three bytes", "A\xE0\x80\x8A" "B"},
        {"overlong snowman, four bytes", "A\xF0\x82\x98\x83" "B"},
        {"surrogate", "A\xED\xA0\x80" "B"},
        {"past the last code point", "A\xF4\x90\x80\x80" "B"},
        {"lead byte that no sequence has", "A\xF8\x80\x80" "B"},
        {"sequence cut by the end", "AB\xE2\x98"},
        {"sequence cut by the count", "AB\xE2\x98\x83", 1},
    };
    for (const text_case& c : cases) {
        // Exactly the bytes and no terminator: the count alone bounds the reading.
        const int32_t count = static_cast<int32_t>(c.bytes.size()) - c.unread;
        std::vector<char> bytes(c.bytes.begin(), c.bytes.end());
        int32_t height = 0;
        const ink drawn = draw(bytes.data(), count, 10, 10, &height);
        EXPECT_TRUE(drawn.any()) << c.what;
        EXPECT_EQ(height, 20) << c.what << ": one line";
        // Bytes of the Latin-1 range are all Liberation's or control characters:
        // a bad sequence taken for a character would have sent for another face.
        EXPECT_EQ(stats().searches, 0u) << c.what;
    }
    // A byte of Latin-1 and its UTF-8 form are the same character.
    const ink latin1 = draw("\xE9");
    const ink utf8 = draw("\xC3\xA9");
    EXPECT_EQ(latin1.count, utf8.count);
    EXPECT_EQ(latin1.left, utf8.left);
    EXPECT_EQ(latin1.top, utf8.top);
    // The well-formed longest forms still read as one character each.
    draw("\xE2\x98\x83\xF4\x8F\xBF\xBD");
    EXPECT_EQ(stats().searches, 2u);
}

#endif

}  // namespace
