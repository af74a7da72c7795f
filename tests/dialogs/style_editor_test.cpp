#include "config/fluid_style.h"
#include "dialogs/style_editor.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

// ---------------------------------------------------------------------------
// The mapping between a style and the controls, without a dialog

TEST(style_editor_logic, scroll_codes_move_within_the_reachable_range)
{
    struct scroll_case {
        int position;
        int code;
        int16_t track;
        int expected;
    };
    const scroll_case cases[] = {
        {50, scroll_line_left, 0, 49},       {50, scroll_line_right, 0, 51},
        {50, scroll_page_left, 0, 40},       {50, scroll_page_right, 0, 60},
        {50, scroll_thumb_track, 12, 12},    {50, scroll_thumb_position, 77, 77},
        {0, scroll_line_left, 0, 0},         {5, scroll_page_left, 0, 0},
        {90, scroll_line_right, 0, 91},      {91, scroll_line_right, 0, 91},
        {85, scroll_page_right, 0, 91},      {50, scroll_thumb_track, 100, 91},
        {50, scroll_thumb_track, 91, 91},    {50, scroll_thumb_track, 90, 90},
        {50, scroll_thumb_track, -5, 0},     {50, scroll_thumb_track, -32768, 0},
        {50, 6 /* to the left end */, 0, 50}, {50, 8 /* end of scrolling */, 0, 50},
    };
    for (const scroll_case& c : cases)
        EXPECT_EQ(scroll_bar_position(k_bar_minimum, k_bar_maximum, k_bar_page, c.position, c.code, c.track),
                  c.expected)
            << "from " << c.position << " code " << c.code << " track " << c.track;
    EXPECT_EQ(k_bar_highest, 91);
    // The range is read from the bar, not assumed.
    EXPECT_EQ(scroll_bar_position(10, 20, 5, 14, scroll_page_right, 0), 16);
    EXPECT_EQ(scroll_bar_position(10, 20, 5, 12, scroll_page_left, 0), 10);
}

TEST(style_editor_logic, bars_show_the_style_and_give_it_back)
{
    fluid_style style{};
    style.diffusion = 5.0f;
    style.viscosity = 2.0f;
    style.gravity = 0.012f;
    style.time = 30;
    style_editor_values values = editor_values_from_style(style);
    EXPECT_EQ(values.diffusion, 50);
    EXPECT_EQ(values.viscosity, 20);
    EXPECT_EQ(values.gravity, 12);

    const float frame[4] = {0, 0, 0, 0};
    fluid_style back{};
    store_editor_values(values, frame, &back);
    EXPECT_EQ(back.diffusion, 5.0f);
    EXPECT_EQ(back.viscosity, 2.0f);
    EXPECT_EQ(back.gravity, 0.012f);

    // The right end: 9.1 and 91 thousandths.
    values.diffusion = values.viscosity = values.gravity = k_bar_highest;
    store_editor_values(values, frame, &back);
    EXPECT_FLOAT_EQ(back.diffusion, 9.1f);
    EXPECT_FLOAT_EQ(back.viscosity, 9.1f);
    EXPECT_FLOAT_EQ(back.gravity, 0.091f);

    // Values no bar can show land at its ends.
    const float odd[] = {50.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    const int shown[] = {91, 0, 0, 91};
    for (int i = 0; i < 4; ++i) {
        style.diffusion = style.gravity = odd[i];
        values = editor_values_from_style(style);
        EXPECT_EQ(values.diffusion, shown[i]) << odd[i];
        EXPECT_EQ(values.gravity, shown[i]) << odd[i];
    }
}

// Every position survives OK, the file and the next opening: the editor must not
// creep a bar one step left each time a style is edited without changes.
TEST(style_editor_logic, every_bar_position_survives_the_file)
{
    fill_stock_styles();
    test_doc doc("<xml><fluids></fluids></xml>");
    const float frame[4] = {0, 0, 0, 255};
    for (int p = k_bar_minimum; p <= k_bar_highest; ++p) {
        fluid_style style = stock_styles[0];
        style_editor_values values = editor_values_from_style(style);
        values.diffusion = values.viscosity = values.gravity = p;
        store_editor_values(values, frame, &style);
        write_style(&doc.doc, 0, style);
        const style_editor_values reopened = editor_values_from_style(read_style(&doc.doc, 0, style_editor_form));
        ASSERT_EQ(reopened.diffusion, p);
        ASSERT_EQ(reopened.viscosity, p);
        ASSERT_EQ(reopened.gravity, p);
    }
}

TEST(style_editor_logic, time_list_and_unlisted_times)
{
    for (int i = 0; i < k_time_entries; ++i) {
        EXPECT_EQ(time_list_position(k_time_seconds[i]), i);
        EXPECT_EQ(time_from_list(i, 45), k_time_seconds[i]);
    }
    fluid_style style = {};
    style.time = 45;
    style_editor_values values = editor_values_from_style(style);
    EXPECT_EQ(values.time, -1);
    const float frame[4] = {0, 0, 0, 0};
    store_editor_values(values, frame, &style);
    EXPECT_EQ(style.time, 45);
    values.time = 3;
    store_editor_values(values, frame, &style);
    EXPECT_EQ(style.time, 60);
}

TEST(style_editor_logic, rgb_colour_opens_unselected_and_stays_rgb_in_the_file)
{
    test_doc doc("<xml><fluids><fluid><name>Tint</name><color>0.2 0.4 0.6</color><time>15</time>"
                 "<imagewarp>mush</imagewarp><border>runoff</border></fluid></fluids></xml>");
    fluid_style style = read_style(&doc.doc, 0, style_editor_form);
    ASSERT_EQ(style.color, color_rgb);
    const style_editor_values values = editor_values_from_style(style);
    EXPECT_EQ(values.color, -1);
    EXPECT_EQ(values.imagewarp, imagewarp_mush);
    EXPECT_EQ(values.border, border_runoff);
    EXPECT_EQ(values.time, 1);

    const float frame[4] = {0, 0, 0, 0};
    store_editor_values(values, frame, &style);
    write_style(&doc.doc, 0, style);
    EXPECT_EQ(doc.get("xml.fluids.fluid[0].color"), "0.200000 0.400000 0.600000");
    EXPECT_EQ(doc.get("xml.fluids.fluid[0].imagewarp"), "mush");
    const fluid_style again = read_style(&doc.doc, 0, style_editor_form);
    EXPECT_EQ(again.color, color_rgb);
    EXPECT_FLOAT_EQ(again.color_rgb[1], 0.4f);
}

// Opening on a style and taking the controls back unchanged gives the very same record.
TEST(style_editor_logic, unchanged_controls_give_the_same_style)
{
    fill_stock_styles();
    for (int i = 0; i < k_stock_styles; ++i) {
        const fluid_style& original = stock_styles[i];
        const style_editor_values values = editor_values_from_style(original);
        fluid_style back = original;
        std::memset(back.sprites, 0xff, sizeof back.sprites);
        std::memset(back.name, 'x', sizeof back.name - 1);
        back.diffusion = back.viscosity = back.gravity = -1;
        back.color = back.imagewarp = back.border = -7;
        const int checked = store_path_flags(values, &back);
        store_editor_values(values, original.bgcolor, &back);
        EXPECT_EQ(std::memcmp(&back, &original, sizeof back), 0) << original.name;
        int expected = 0;
        for (int k = 0; k < k_sprite_kinds; ++k) expected += original.sprites[k] != 0;
        EXPECT_EQ(checked, expected) << original.name;
    }
}

TEST(style_editor_logic, frame_colour_bytes)
{
    float frame[4] = {12.0f, 34.0f, 56.0f, 255.0f};
    take_chosen_color(0x0000ff, frame);  // pure red from the chooser
    EXPECT_EQ(frame[0], 255.0f);
    EXPECT_EQ(frame[1], 0.0f);
    EXPECT_EQ(frame[2], 0.0f);
    EXPECT_EQ(frame[3], 255.0f);
    EXPECT_EQ(frame_color_rgb(frame), 0x0000ffu);

    take_chosen_color(0x80c020, frame);
    EXPECT_EQ(frame[0], 32.0f);
    EXPECT_EQ(frame[1], 192.0f);
    EXPECT_EQ(frame[2], 128.0f);

    // Truncated, then the low eight bits: 255.9 -> 255, 256 -> 0, 300 -> 44.
    const float odd[4] = {255.9f, 256.0f, 300.0f, 0.0f};
    EXPECT_EQ(frame_color_rgb(odd), 0x2c00ffu);
    const float wild[4] = {std::numeric_limits<float>::quiet_NaN(), 1e20f, -1.0f, 0.0f};
    EXPECT_EQ(frame_color_rgb(wild), 0xff0000u);
}
