#include "config/fluid_style.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/help_file.h"
#include "dialogs/style_editor.h"
#include "platform/os.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// ---------------------------------------------------------------------------
// The mapping between a style and the controls, without a dialog

TEST(style_editor_logic, scroll_codes_move_within_the_reachable_range)
{
    struct scroll_case {
        int position;
        uint32_t code;
        int16_t track;
        int expected;
    };
    // The highest reachable position is maximum - page + 1, here 100 - 10 + 1 = 91. A page right
    // from 85 would give 95 and is cut to 91, and a page left from 5 would give -5 and is raised
    // to 0. Codes that are no movement, such as ui_sb_endscroll, keep the position.
    const scroll_case cases[] = {
        {50, ui_sb_lineleft, 0, 49},       {50, ui_sb_lineright, 0, 51},
        {50, ui_sb_pageleft, 0, 40},       {50, ui_sb_pageright, 0, 60},
        {50, ui_sb_thumbtrack, 12, 12},    {50, ui_sb_thumbposition, 77, 77},
        {0, ui_sb_lineleft, 0, 0},         {5, ui_sb_pageleft, 0, 0},
        {90, ui_sb_lineright, 0, 91},      {91, ui_sb_lineright, 0, 91},
        {85, ui_sb_pageright, 0, 91},      {50, ui_sb_thumbtrack, 100, 91},
        {50, ui_sb_thumbtrack, 91, 91},    {50, ui_sb_thumbtrack, 90, 90},
        {50, ui_sb_thumbtrack, -5, 0},     {50, ui_sb_thumbtrack, -32768, 0},
        {50, ui_sb_left, 0, 50}, {50, ui_sb_endscroll, 0, 50},
    };
    for (const scroll_case& c : cases)
        EXPECT_EQ(scroll_bar_position(k_bar_minimum, k_bar_maximum, k_bar_page, c.position, c.code, c.track),
                  c.expected)
            << "from " << c.position << " code " << c.code << " track " << c.track;
    EXPECT_EQ(k_bar_highest, 91);
    // The range is read from the bar, not assumed.
    EXPECT_EQ(scroll_bar_position(10, 20, 5, 14, ui_sb_pageright, 0), 16);
    // 12 - 5 = 7 is raised to the minimum 10. In the line above, 14 + 5 = 19 is cut to 20 - 5 + 1
    // = 16.
    EXPECT_EQ(scroll_bar_position(10, 20, 5, 12, ui_sb_pageleft, 0), 10);
}

TEST(style_editor_logic, bars_show_the_style_and_give_it_back)
{
    fluid_style style{};
    style.diffusion = 5.0f;
    style.viscosity = 2.0f;
    style.gravity = 0.012f;
    style.time = 30;
    // Diffusion and viscosity are shown in tenths, gravity in thousandths: 5.0 becomes 50, 2.0
    // becomes 20 and 0.012 becomes 12.
    style_editor_values values = editor_values_from_style(style);
    EXPECT_EQ(values.diffusion, 50);
    EXPECT_EQ(values.viscosity, 20);
    EXPECT_EQ(values.gravity, 12);

    const float frame[4] = {0, 0, 0, 0};
    fluid_style back{};
    store_editor_values(values, frame, &back);
    // Compared exactly, not within a tolerance: a stored position has to give the same float as
    // the literal.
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
    // In tenths 50.0 would be 500 and in thousandths 50000; both are cut to 91. The negative value
    // and the NaN give 0, and infinity gives the right end.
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
    // Runs over 0 to 91, the positions a user can reach, and not up to the bar's maximum of 100.
    for (int p = k_bar_minimum; p <= k_bar_highest; ++p) {
        fluid_style style = stock_styles[0];
        // Starting from the style's own values leaves the time and the list choices valid, so the
        // three bars are all that differs between rounds.
        style_editor_values values = editor_values_from_style(style);
        values.diffusion = values.viscosity = values.gravity = p;
        store_editor_values(values, frame, &style);
        // Each round writes entry 0 of the same document again and reads it back, so the number's
        // text form is part of what is tested.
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
        // The two functions undo each other for listed times. The 45 is the time to keep when
        // nothing is selected, and it must not come through while an entry is chosen.
        EXPECT_EQ(time_list_position(k_time_seconds[i]), i);
        EXPECT_EQ(time_from_list(i, 45), k_time_seconds[i]);
    }
    fluid_style style = {};
    style.time = 45;
    style_editor_values values = editor_values_from_style(style);
    // 45 seconds is not in the list, so no entry is selected. Storing -1 then leaves the style's
    // own time alone, where it would otherwise be lost on OK.
    EXPECT_EQ(values.time, -1);
    const float frame[4] = {0, 0, 0, 0};
    store_editor_values(values, frame, &style);
    EXPECT_EQ(style.time, 45);
    // Entry 3 is 60 seconds, so a real selection does replace the 45.
    values.time = 3;
    store_editor_values(values, frame, &style);
    EXPECT_EQ(style.time, 60);
}

TEST(style_editor_logic, rgb_colour_opens_unselected_and_stays_rgb_in_the_file)
{
    test_doc doc("<xml><fluids><fluid><name>Tint</name><color>0.2 0.4 0.6</color><time>15</time>"
                 "<imagewarp>mush</imagewarp><border>runoff</border></fluid></fluids></xml>");
    fluid_style style = read_style(&doc.doc, 0, style_editor_form);
    // Three numbers in the colour element, in place of a colour's name, make the style an rgb one.
    ASSERT_EQ(style.color, color_rgb);
    const style_editor_values values = editor_values_from_style(style);
    // The colour list has no entry for an rgb colour, so the list opens with nothing selected, and
    // storing -1 keeps the style rgb.
    EXPECT_EQ(values.color, -1);
    EXPECT_EQ(values.imagewarp, imagewarp_mush);
    EXPECT_EQ(values.border, border_runoff);
    EXPECT_EQ(values.time, 1);

    const float frame[4] = {0, 0, 0, 0};
    store_editor_values(values, frame, &style);
    write_style(&doc.doc, 0, style);
    // Written back as three numbers with six decimals: had a named colour replaced them, the tint
    // would be lost at the first OK.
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
        // Begins as a copy, so fields without a control already match. The lines below spoil those
        // the two store functions have to write.
        fluid_style back = original;
        std::memset(back.sprites, 0xff, sizeof back.sprites);
        // The last byte is left as it was. The later comparison covers the whole array, so the
        // bytes behind the end of the name have to match as well.
        std::memset(back.name, 'x', sizeof back.name - 1);
        // Values that no control can produce: a field the store functions forget shows up as a
        // difference in the memcmp.
        back.diffusion = back.viscosity = back.gravity = -1;
        back.color = back.imagewarp = back.border = -7;
        // The flags are stored by a call of their own, which returns the number of ticked paths.
        // The dialog needs that count before it stores the rest, as the no_paths_asks_first test
        // shows.
        const int checked = store_path_flags(values, &back);
        store_editor_values(values, original.bgcolor, &back);
        // Compares the whole record byte by byte, so a field added to fluid_style is covered
        // without a new line here.
        EXPECT_EQ(std::memcmp(&back, &original, sizeof back), 0) << original.name;
        int expected = 0;
        for (int k = 0; k < k_sprite_kinds; ++k) expected += original.sprites[k] != 0;
        EXPECT_EQ(checked, expected) << original.name;
    }
}

TEST(style_editor_logic, frame_colour_bytes)
{
    float frame[4] = {12.0f, 34.0f, 56.0f, 255.0f};
    // Red is the lowest byte of the colour and goes to frame[0]. The fourth element is no part of
    // the colour and has to stay 255.
    take_chosen_color(0x0000ff, frame);  // pure red from the chooser
    EXPECT_EQ(frame[0], 255.0f);
    EXPECT_EQ(frame[1], 0.0f);
    EXPECT_EQ(frame[2], 0.0f);
    EXPECT_EQ(frame[3], 255.0f);
    EXPECT_EQ(frame_color_rgb(frame), 0x0000ffu);

    // Three different bytes show the order: 0x20 is 32 for red, 0xc0 is 192 for green and 0x80 is
    // 128 for blue.
    take_chosen_color(0x80c020, frame);
    EXPECT_EQ(frame[0], 32.0f);
    EXPECT_EQ(frame[1], 192.0f);
    EXPECT_EQ(frame[2], 128.0f);

    // Truncated, then the low eight bits: 255.9 -> 255, 256 -> 0, 300 -> 44.
    const float odd[4] = {255.9f, 256.0f, 300.0f, 0.0f};
    // Put together from the low byte up: red 0xff, green 0x00, blue 0x2c, which is 44.
    EXPECT_EQ(frame_color_rgb(odd), 0x2c00ffu);
    const float wild[4] = {std::numeric_limits<float>::quiet_NaN(), 1e20f, -1.0f, 0.0f};
    // The NaN and 1e20, which no integer of 64 bits can hold, both give 0. The -1 has all bits
    // set, so its low eight bits are 0xff, in the blue place.
    EXPECT_EQ(frame_color_rgb(wild), 0xff0000u);
}

// ---------------------------------------------------------------------------
// The dialog, driven headless on the seam

namespace {

// Declared ahead because editor_user takes a pointer to the run, and the run in turn holds an
// editor_user.
struct editor_run;
typedef void (*editor_user)(ui_dialog dialog, editor_run* run);

// The unnamed namespace keeps this type apart from the struct of the same name in
// dialog_fixture.h, which has an owner as well.
struct shown_box {
    std::string text, caption;
    uint32_t flags;
};

// What one run of the editor saw, and what the stand-ins answer.
struct editor_run {
    editor_user user = nullptr;
    int box_answer = id_ok;
    std::vector<shown_box> boxes;
    bool colour_confirmed = true;
    uint32_t colour_answer = 0;
    // Holds this marker until the chooser is opened, then the colour the editor passed in.
    uint32_t colour_offered = 0xdeadbeef;
    int colour_calls = 0;
    // The user functions are plain function pointers and cannot capture, so a loop hands its value
    // over through the run.
    int kind = 0;  // the path a user ticks
};

editor_run* g_run;

// Called while the dialog is up. A user function should end with OK, Cancel or another way out; if
// it returns with the dialog still open, the run ends with -1.
void drive(ui_dialog dialog, const ui_dialog_template*, void* context)
{
    editor_run* run = static_cast<editor_run*>(context);
    if (run->user) run->user(dialog, run);
}

int answer_box(window_handle, const char* text, const char* caption, uint32_t flags)
{
    g_run->boxes.push_back({text, caption, flags});
    return g_run->box_answer;
}

// The colour goes both ways: on entry it holds the editor's present frame colour, on return the
// chosen one. A cancelled chooser returns false and leaves it as it was.
bool answer_colour(uint32_t* colour, const uint32_t*, void* context)
{
    editor_run* run = static_cast<editor_run*>(context);
    run->colour_offered = *colour;
    ++run->colour_calls;
    if (!run->colour_confirmed) return false;
    *colour = run->colour_answer;
    return true;
}

std::string control_text(ui_dialog dialog, int32_t id)
{
    char text[512];
    ui_get_text(dialog, id, text, sizeof text);
    return text;
}

std::string list_entry(ui_dialog dialog, int32_t id, int32_t position)
{
    char text[256];
    ui_list_text(dialog, id, position, text, sizeof text);
    return text;
}

// A style with two values the lists cannot show, the rgb colour and the 45 seconds, so that a
// plain OK proves they are kept. The bars should open at 50, 20 and 12, and two paths are ticked.
fluid_style tide_style()
{
    fluid_style style{};
    std::snprintf(style.name, sizeof style.name, "Tide");
    style.imagewarp = imagewarp_mush;
    style.border = border_runoff;
    style.color = color_rgb;
    style.color_rgb[0] = 0.25f;
    style.diffusion = 5.0f;
    style.viscosity = 2.0f;
    style.gravity = 0.012f;
    style.time = 45;
    style.bgcolor[0] = 10;
    style.bgcolor[1] = 20;
    style.bgcolor[2] = 30;
    style.bgcolor[3] = 255;
    style.sprites[sprite_bubble] = 1;
    style.sprites[sprite_whirlpool] = 1;
    return style;
}

// The last entry of the stock table is the one the dialog reads when it opens and writes on OK.
fluid_style& working_style() { return stock_styles[k_stock_styles - 1]; }

class style_editor_dialog : public ::testing::Test {
protected:
    editor_run run;
    message_box_handler previous_box_handler = nullptr;

    void SetUp() override
    {
        // Filling has to come first, since it also resets the working entry and would overwrite
        // the Tide style.
        fill_stock_styles();
        working_style() = tide_style();
        g_run = &run;
        ui_set_headless(true);
        ui_set_modal_driver(drive, &run);
        ui_set_colour_driver(answer_colour, &run);
        previous_box_handler = window_set_message_box_handler(answer_box);
    }
    void TearDown() override
    {
        // The handler is taken off before g_run becomes null, because answer_box uses that pointer
        // without a check.
        window_set_message_box_handler(previous_box_handler);
        fill_stock_styles();  // the working one back as it ships
        ui_set_colour_driver(nullptr, nullptr);
        ui_set_modal_driver(nullptr, nullptr);
        ui_set_headless(false);
        g_run = nullptr;
    }
    // Runs the editor once and returns its result: 1 for OK, 0 when it is left without OK, -1 when
    // the user function leaves it open. The run's boxes and counters add up over several calls in
    // one test.
    int edit(editor_user user)
    {
        run.user = user;
        return static_cast<int>(run_dialog(0, k_style_editor_dialog_id));
    }
};

}  // namespace

TEST_F(style_editor_dialog, opens_on_the_working_style)
{
    ASSERT_EQ(edit([](ui_dialog d, editor_run*) {
                  char title[128];
                  ui_get_title(d, title, sizeof title);
                  EXPECT_STREQ(title, "Create Your Own Style!");
                  EXPECT_EQ(control_text(d, id_editor_name), "Tide");
                  EXPECT_EQ(ui_list_selection(d, id_editor_imagewarp), imagewarp_mush);
                  EXPECT_EQ(ui_list_selection(d, id_editor_border), border_runoff);
                  // A selection of -1 means that no entry is selected.
                  EXPECT_EQ(ui_list_selection(d, id_editor_color), -1);  // rgb has no entry
                  EXPECT_EQ(ui_list_selection(d, id_editor_time), -1);   // 45 is not listed
                  EXPECT_EQ(ui_list_count(d, id_editor_imagewarp), 8);
                  EXPECT_EQ(list_entry(d, id_editor_imagewarp, 4), "White (No Image)");
                  EXPECT_EQ(ui_list_count(d, id_editor_color), 5);
                  EXPECT_EQ(list_entry(d, id_editor_color, 4), "Satin");
                  EXPECT_EQ(ui_list_count(d, id_editor_border), 4);
                  EXPECT_EQ(list_entry(d, id_editor_border, 3), "Vortex");
                  EXPECT_EQ(ui_list_count(d, id_editor_time), 6);
                  EXPECT_EQ(list_entry(d, id_editor_time, 5), "240 Seconds");
                  const int32_t bars[] = {id_editor_diffusion, id_editor_viscosity, id_editor_gravity};
                  const int positions[] = {50, 20, 12};
                  for (int i = 0; i < 3; ++i) {
                      ui_scroll_info info{};
                      // A failing ASSERT returns from the user function alone. The editor is then
                      // still open and ends with -1, so the outer ASSERT_EQ stops the test as
                      // well.
                      ASSERT_TRUE(ui_scroll_get_info(d, bars[i], &info));
                      EXPECT_EQ(info.minimum, 0);
                      EXPECT_EQ(info.maximum, 100);
                      EXPECT_EQ(info.page, 10);
                      // The positions are Tide's 5.0 and 2.0 in tenths and 0.012 in thousandths.
                      EXPECT_EQ(info.position, positions[i]);
                  }
                  for (int k = 0; k < k_sprite_kinds; ++k) {
                      // The check is made for all kinds, so a box ticked by mistake fails as much
                      // as a missing tick.
                      EXPECT_EQ(ui_get_check(d, k_path_check_ids[k]), k == sprite_bubble || k == sprite_whirlpool)
                          << k_sprite_keywords[k];
                      int32_t w = 0, h = 0;
                      ui_get_picture_size(d, k_path_picture_ids[k], &w, &h);
                      EXPECT_EQ(w, 32) << k_sprite_keywords[k];
                      EXPECT_EQ(h, 32) << k_sprite_keywords[k];
                  }
                  // The frame colour 10, 20, 30 with red in the low byte: 0x0a, then 0x14, then
                  // 0x1e.
                  EXPECT_EQ(ui_get_swatch_colour(d, id_editor_swatch), 0x1e140au);
                  char tip[256];
                  ui_get_tooltip(d, id_editor_diffusion, tip, sizeof tip);
                  EXPECT_STREQ(tip, "Does fluid displacement spread out.");
                  ui_get_tooltip(d, id_editor_name, tip, sizeof tip);
                  EXPECT_STREQ(tip, "How do you want this customized style to show up in the style viewer.");
                  // Ends with OK and not Cancel, so the untouched controls really are stored and
                  // the checks below mean something.
                  ui_user_click(d, id_editor_ok);
              }),
              1);
    // Nothing changed: the same values come back, the unlisted time and the rgb colour too.
    const fluid_style& style = working_style();
    EXPECT_EQ(style.diffusion, 5.0f);
    EXPECT_EQ(style.viscosity, 2.0f);
    EXPECT_EQ(style.gravity, 0.012f);
    EXPECT_EQ(style.time, 45);
    // The -1 is also the value of color_rgb: an unselected colour list and an rgb style share the
    // same number.
    EXPECT_EQ(style.color, -1);
    EXPECT_EQ(style.color_rgb[0], 0.25f);
    EXPECT_EQ(style.imagewarp, imagewarp_mush);
    EXPECT_EQ(style.border, border_runoff);
    EXPECT_EQ(style.bgcolor[2], 30.0f);
    // The frame's fourth value has no control and must come through OK unchanged.
    EXPECT_EQ(style.bgcolor[3], 255.0f);
    EXPECT_STREQ(style.name, "Tide");
    EXPECT_TRUE(run.boxes.empty());

    // The eight tooltips, one per control that has one.
    edit([](ui_dialog d, editor_run*) {
        const int32_t ids[] = {1008, 1009, 1010, 1011, 1015, 1014, 1012, 1028};
        for (int32_t id : ids) {
            char tip[256];
            EXPECT_GT(ui_get_tooltip(d, id, tip, sizeof tip), 0u) << id;
        }
        // Cancel ends this second run with nothing stored.
        ui_user_click(d, id_editor_cancel);
    });
}

TEST_F(style_editor_dialog, scroll_bars_stop_at_91_and_give_the_style_their_values)
{
    ASSERT_EQ(edit([](ui_dialog d, editor_run*) {
                  // Dragging to 100 asks for more than the bar can reach, and the position stops
                  // at 91. The line right after it must not move past that end either.
                  ui_user_scroll(d, id_editor_diffusion, ui_sb_thumbtrack, 100);
                  EXPECT_EQ(ui_scroll_get_position(d, id_editor_diffusion), 91);
                  ui_user_scroll(d, id_editor_diffusion, ui_sb_lineright, 0);
                  EXPECT_EQ(ui_scroll_get_position(d, id_editor_diffusion), 91);
                  ui_user_scroll(d, id_editor_viscosity, ui_sb_pageright, 0);  // from 20
                  EXPECT_EQ(ui_scroll_get_position(d, id_editor_viscosity), 30);
                  ui_user_scroll(d, id_editor_viscosity, ui_sb_thumbposition, 91);
                  // 12 - 10 = 2, so this page step still fits without being cut.
                  ui_user_scroll(d, id_editor_gravity, ui_sb_pageleft, 0);  // from 12
                  EXPECT_EQ(ui_scroll_get_position(d, id_editor_gravity), 2);
                  ui_user_scroll(d, id_editor_gravity, ui_sb_lineleft, 0);
                  ui_user_scroll(d, id_editor_gravity, ui_sb_lineleft, 0);
                  // From 2 the first two steps reach 0, and this third one checks that the bar
                  // stays there.
                  ui_user_scroll(d, id_editor_gravity, ui_sb_lineleft, 0);
                  EXPECT_EQ(ui_scroll_get_position(d, id_editor_gravity), 0);
                  // All three bars now stand at 91, the right end.
                  ui_user_scroll(d, id_editor_gravity, ui_sb_thumbtrack, 91);
                  ui_user_click(d, id_editor_ok);
              }),
              1);
    // 91 tenths are 9.1, and 91 thousandths are 0.091 for gravity.
    EXPECT_FLOAT_EQ(working_style().diffusion, 9.1f);
    EXPECT_FLOAT_EQ(working_style().viscosity, 9.1f);
    EXPECT_FLOAT_EQ(working_style().gravity, 0.091f);
}

TEST_F(style_editor_dialog, ok_takes_every_control)
{
    ASSERT_EQ(edit([](ui_dialog d, editor_run*) {
                  // None of these values equals Tide's, so a control that OK fails to read leaves
                  // its old value and is noticed.
                  ui_user_type(d, id_editor_name, "Low Tide");
                  ui_user_select(d, id_editor_imagewarp, imagewarp_gelatin);
                  ui_user_select(d, id_editor_border, border_vortex);
                  ui_user_select(d, id_editor_color, color_satin);
                  // Entry 5 is the 240 seconds checked below.
                  ui_user_select(d, id_editor_time, 5);
                  // A click toggles. Tide opens with bubble and whirlpool ticked, so this one
                  // clears bubble and the next sets flock, while whirlpool stays without being
                  // touched.
                  ui_user_click(d, k_path_check_ids[sprite_bubble]);  // off
                  ui_user_click(d, k_path_check_ids[sprite_flock]);   // on
                  ui_user_click(d, id_editor_ok);
              }),
              1);
    const fluid_style& style = working_style();
    EXPECT_STREQ(style.name, "Low Tide");
    EXPECT_EQ(style.imagewarp, imagewarp_gelatin);
    EXPECT_EQ(style.border, border_vortex);
    EXPECT_EQ(style.color, color_satin);
    EXPECT_EQ(style.time, 240);
    for (int k = 0; k < k_sprite_kinds; ++k)
        EXPECT_EQ(style.sprites[k], k == sprite_flock || k == sprite_whirlpool ? 1 : 0) << k_sprite_keywords[k];

    // Each check box belongs to its own kind.
    for (int kind = 0; kind < k_sprite_kinds; ++kind) {
        // The flags of the previous round were stored by its OK. Without this reset their boxes
        // would open ticked, and more than one kind would be set.
        std::memset(working_style().sprites, 0, sizeof working_style().sprites);
        run.kind = kind;
        // One path is ticked in each round, so the warning about missing paths does not come up
        // and OK ends the editor with 1.
        ASSERT_EQ(edit([](ui_dialog d, editor_run* r) {
                      ui_user_click(d, k_path_check_ids[r->kind]);
                      ui_user_click(d, id_editor_ok);
                  }),
                  1);
        // Looks at all kinds, so two boxes with swapped ids would be found as well as a dead one.
        for (int k = 0; k < k_sprite_kinds; ++k)
            EXPECT_EQ(working_style().sprites[k], k == kind ? 1 : 0) << "ticked " << k_sprite_keywords[kind];
    }

    // A name is cut at 255 characters.
    ASSERT_EQ(edit([](ui_dialog d, editor_run*) {
                  // The temporary string lives until the end of the statement, long enough for the
                  // call that takes its characters.
                  ui_user_type(d, id_editor_name, std::string(300, 'n').c_str());
                  ui_user_click(d, id_editor_ok);
              }),
              1);
    // 255 characters and the terminating zero, out of the 300 that were typed.
    EXPECT_EQ(std::strlen(working_style().name), 255u);
}

TEST_F(style_editor_dialog, no_paths_asks_first)
{
    // Used for both runs below, so the answer to the warning is the one thing that differs between
    // them.
    const auto untick_and_confirm = [](ui_dialog d, editor_run*) {
        // Sets the state outright instead of clicking: a click would toggle, and would tick the
        // boxes that are already clear, which in the second run is all of them.
        for (int k = 0; k < k_sprite_kinds; ++k) ui_set_check(d, k_path_check_ids[k], false);
        ui_user_type(d, id_editor_name, "Still");
        ui_user_click(d, id_editor_ok);
    };
    // Cancel in the warning: the editor stays open (the headless run of a dialog
    // its user leaves open ends with -1), the flags are already cleared and nothing
    // else is stored.
    run.box_answer = id_cancel;
    EXPECT_EQ(edit(untick_and_confirm), -1);
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].text, "If no sprites are selected than there will be no water motion during the screensaver!");
    EXPECT_EQ(run.boxes[0].caption, "WARNING");
    EXPECT_EQ(run.boxes[0].flags, uint32_t(mb_ok_cancel));
    // The flags are stored in order to count them, before the question is asked, so Cancel does
    // not bring them back.
    for (int k = 0; k < k_sprite_kinds; ++k) EXPECT_EQ(working_style().sprites[k], 0);
    // The name was typed before OK, but it is stored after the question, so the old one is still
    // here.
    EXPECT_STREQ(working_style().name, "Tide");

    // OK in the warning ends the editor with no sprites.
    run.box_answer = id_ok;
    // The editor opens with no path ticked this time. The count of two below includes the box of
    // the first run.
    EXPECT_EQ(edit(untick_and_confirm), 1);
    EXPECT_EQ(run.boxes.size(), 2u);
    EXPECT_STREQ(working_style().name, "Still");

    // With a path ticked there is no question.
    working_style().sprites[sprite_spiral] = 1;
    // One path is ticked when the editor opens, so OK ends it at once and the number of boxes
    // stays at two.
    EXPECT_EQ(edit([](ui_dialog d, editor_run*) { ui_user_click(d, id_editor_ok); }), 1);
    EXPECT_EQ(run.boxes.size(), 2u);
}

TEST_F(style_editor_dialog, frame_colour_from_the_chooser)
{
    run.colour_answer = 0x0000ff;  // pure red
    ASSERT_EQ(edit([](ui_dialog d, editor_run* r) {
                  ui_user_click(d, id_editor_swatch);
                  // The chooser starts from the present colour, so the user sees the one that is
                  // in use.
                  EXPECT_EQ(r->colour_offered, 0x1e140au);  // the frame colour 10, 20, 30
                  // The swatch shows the new colour at once, before OK. The style itself gets it
                  // with the click below.
                  EXPECT_EQ(ui_get_swatch_colour(d, id_editor_swatch), 0x0000ffu);
                  ui_user_click(d, id_editor_ok);
              }),
              1);
    EXPECT_EQ(working_style().bgcolor[0], 255.0f);
    EXPECT_EQ(working_style().bgcolor[1], 0.0f);
    EXPECT_EQ(working_style().bgcolor[2], 0.0f);
    EXPECT_EQ(working_style().bgcolor[3], 255.0f);  // the alpha stays

    // A cancelled chooser leaves the colour as it was.
    run.colour_confirmed = false;
    // This run opens on the red the first one stored, so red is what a cancelled chooser has to
    // leave.
    ASSERT_EQ(edit([](ui_dialog d, editor_run*) {
                  ui_user_click(d, id_editor_swatch);
                  EXPECT_EQ(ui_get_swatch_colour(d, id_editor_swatch), 0x0000ffu);
                  ui_user_click(d, id_editor_ok);
              }),
              1);
    // Two calls show that the chooser really was opened in the second run; without this, a dead
    // swatch would pass as a cancelled choice.
    EXPECT_EQ(run.colour_calls, 2);
    EXPECT_EQ(working_style().bgcolor[0], 255.0f);
}

// Whatever the user changed, Cancel, the close box and Escape leave the working style as it was.
TEST_F(style_editor_dialog, leaving_without_ok_changes_nothing)
{
    // Lambdas without captures turn into plain function pointers, so the three ways out fit in one
    // array.
    typedef void (*leave)(ui_dialog);
    const leave ways[] = {
        [](ui_dialog d) { ui_user_click(d, id_editor_cancel); },
        [](ui_dialog d) { ui_user_close(d); },
        [](ui_dialog d) { ui_user_escape(d); },
    };
    run.colour_answer = 0x00ff00;
    for (leave way : ways) {
        // A copy, not a reference, since the run works on the very record it is compared with.
        const fluid_style before = working_style();
        // The user function below cannot capture way, but it can use a static variable. That is
        // set again in each round, as an initialiser would run just once.
        static leave g_way;
        g_way = way;
        // The three ways out give the same result, 0, which also tells them from an editor left
        // open, -1.
        EXPECT_EQ(edit([](ui_dialog d, editor_run*) {
                      ui_user_type(d, id_editor_name, "Changed");
                      ui_user_select(d, id_editor_imagewarp, 0);
                      ui_user_select(d, id_editor_time, 0);
                      ui_user_select(d, id_editor_color, 0);
                      ui_user_scroll(d, id_editor_gravity, ui_sb_thumbtrack, 70);
                      ui_user_click(d, k_path_check_ids[sprite_cross]);
                      // The chooser confirms pure green here, so a colour written to the style
                      // before OK would show in the comparison.
                      ui_user_click(d, id_editor_swatch);
                      g_way(d);
                  }),
                  0);
        // Covers the whole record, the path flags and the frame colour included. Each round
        // therefore begins with the same Tide style.
        EXPECT_EQ(std::memcmp(&before, &working_style(), sizeof before), 0);
    }
}

TEST_F(style_editor_dialog, help_without_the_page)
{
    char path[1024];
    // The box appears just when the page is missing, so the test is skipped where one is found. A
    // path that does not fit counts as missing too.
    if (help_file_path(path, sizeof path) && os_file_exists(path)) GTEST_SKIP() << "a help page lies beside the tests";
    edit([](ui_dialog d, editor_run*) {
        // Help leaves the editor open, so the Cancel after it is needed to end the run.
        ui_user_click(d, id_editor_help);
        ui_user_click(d, id_editor_cancel);
    });
    // Checked with ASSERT, because the lines below read the first element, which an empty vector
    // does not have.
    ASSERT_EQ(run.boxes.size(), 1u);
    EXPECT_EQ(run.boxes[0].caption, "Help Error");
    EXPECT_EQ(run.boxes[0].text, "Sorry the help file is missing");
}
