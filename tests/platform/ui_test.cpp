// The dialog seam: headless dialogs driven by messages and by stand-ins for the
// user, on every platform, and the same dialogs as GTK windows on the X server,
// where the widgets' own signals must become the same notifications. The
// system's dialogs on Windows are in ui_win32_test.cpp.
#include "platform/ui.h"
#include "platform/ui_records.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/message_box_gtk.h"
#include "platform/ui_gtk_internal.h"

#include <gtk/gtk.h>
#endif

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The underlying type matches the int32_t ids the seam's functions take; notifications give the id
// back as uint32_t, hence the cast where one is compared directly.
enum test_id : int32_t {
    id_button = 10,
    id_edit = 20,
    id_check = 30,
    id_list = 40,
    id_quiet_list = 41,
    id_dropdown = 50,
    id_combo = 55,
    id_bar = 60,
    id_picture = 70,
    id_swatch = 80,
    id_throw = 90,
    id_end = 91,
    id_destroy = 92,
    id_long_label = 93,
};

// The two list boxes differ in ui_style_notify, which decides whether a user's choice is reported.
// The long label starts at 110 and is 20 wide, so its right edge is at 130 dialog units, a number
// the GTK layout test uses.
const ui_control_template k_controls[] = {
    {ui_label, k_ui_no_id, "A label", 4, 4, 40, 8, ui_style_none},
    {ui_button, id_button, "Press", 4, 14, 40, 12, ui_style_none},
    {ui_default_button, ui_id_ok, "OK", 50, 14, 40, 12, ui_style_none},
    {ui_edit, id_edit, "first", 4, 30, 80, 12, ui_style_border},
    {ui_check_box, id_check, "", 90, 30, 16, 10, ui_style_none},
    {ui_list_box, id_list, "", 4, 46, 80, 40, ui_style_notify | ui_style_vscroll | ui_style_border},
    {ui_list_box, id_quiet_list, "", 90, 46, 40, 40, ui_style_border},
    {ui_dropdown_list, id_dropdown, "", 4, 90, 80, 60, ui_style_none},
    {ui_dropdown_combo, id_combo, "", 90, 90, 60, 60, ui_style_none},
    {ui_hscroll, id_bar, "", 4, 106, 80, 10, ui_style_none},
    {ui_picture, id_picture, "", 90, 106, 32, 32, ui_style_none},
    {ui_swatch, id_swatch, "", 130, 106, 20, 20, ui_style_none},
    {ui_button, id_throw, "Throw", 4, 120, 30, 12, ui_style_none},
    {ui_button, id_end, "End", 40, 120, 30, 12, ui_style_none},
    {ui_button, id_destroy, "Destroy", 76, 120, 30, 12, ui_style_none},
    {ui_label, id_long_label, "A label far longer than its place", 110, 120, 20, 8, ui_style_right},
};

// The count follows from the array, so a control added above needs no change here. The modal
// driver checks that it is handed this very object, by address.
const ui_dialog_template k_template = {
    "Seam Test", "MS Shell Dlg", 8, 160, 140, ui_dialog_system_menu, k_controls,
    static_cast<int32_t>(sizeof k_controls / sizeof k_controls[0]),
};

// One call of the procedure. The dialog is kept because an owner and its modal dialog share the
// procedure and one record.
struct seen {
    ui_dialog dialog;
    uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

// Filled by every dialog that uses recording_procedure, and emptied before each test. Tests also
// clear it after creating a dialog, so that the init message does not count.
std::vector<seen> g_seen;
// Chooses the answer to ui_msg_close: handled here, or left to the seam, which then sends a cancel
// command.
bool g_handle_close;

// Records each message, then answers it: commands return 1, init returns true and other messages
// 0, apart from close, which follows g_handle_close. Three buttons make it throw, end the dialog
// with 7 or destroy it, so a test provokes these from inside the procedure by clicking.
std::intptr_t recording_procedure(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    // Recorded before anything else, so a command that throws or destroys the dialog is still
    // counted.
    g_seen.push_back(seen{dialog, message, wparam, lparam});
    if (message == ui_msg_close) return g_handle_close ? 1 : 0;
    if (message != ui_msg_command) return message == ui_msg_init;
    switch (ui_command_id(wparam)) {
    case id_throw: throw std::runtime_error("from the procedure");
    case id_end: ui_end_dialog(dialog, 7); break;
    case id_destroy:
        ui_destroy(dialog);
        // The dialog is going: its controls read as empty, nothing breaks.
        char text[16];
        // Reads a control while the click that destroyed its dialog is still being delivered.
        ui_get_text(dialog, id_edit, text, sizeof text);
        break;
    default: break;
    }
    return 1;
}

// Returns copies in the order of arrival, so the result stays valid when g_seen is cleared or
// grows.
std::vector<seen> messages_of(uint32_t message)
{
    std::vector<seen> out;
    for (const seen& s : g_seen)
        if (s.message == message) out.push_back(s);
    return out;
}

// The commands seen, as (id, notification) pairs.
std::vector<std::pair<uint32_t, uint32_t>> commands()
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const seen& s : messages_of(ui_msg_command)) out.emplace_back(ui_command_id(s.wparam), ui_command_code(s.wparam));
    return out;
}

// Gives the expected lists a type to name; the comparisons wrap them in parentheses, as the commas
// inside braces would otherwise split the macro's arguments.
typedef std::vector<std::pair<uint32_t, uint32_t>> command_list;

std::string text_of(ui_dialog d, int32_t id)
{
    char text[256];
    ui_get_text(d, id, text, sizeof text);
    return text;
}

// Sets the seam's mode before a dialog is made and undoes all process-wide settings afterwards.
// Tests create dialogs through make, which notes them for TearDown, so a test that stops at a
// failed assertion leaves none open.
class ui_seam : public testing::Test {
protected:
    // Asked from SetUp, not from a constructor, so the answer of a derived fixture counts.
    virtual bool headless() const { return true; }
    void SetUp() override
    {
        ui_set_headless(headless());
        g_seen.clear();
        g_handle_close = false;
    }
    void TearDown() override
    {
        // Some of these may be gone already, as a test may destroy its own; a second ui_destroy
        // does nothing.
        for (ui_dialog d : made) ui_destroy(d);
        // The drivers' contexts are local variables of the tests, so the pointers must not outlast
        // the test.
        ui_set_modal_driver(nullptr, nullptr);
        ui_set_colour_driver(nullptr, nullptr);
        ui_set_headless(false);
    }
    // A failed creation gives 0, which is returned but not noted; the caller checks for it.
    ui_dialog make(window_handle owner = 0, std::intptr_t param = 0)
    {
        const ui_dialog d = ui_create_dialog(&k_template, recording_procedure, owner, param);
        if (d) made.push_back(d);
        return d;
    }
    std::vector<ui_dialog> made;
};

// ---------------------------------------------------------------------------
// Headless

TEST_F(ui_seam, init_carries_the_parameter_and_the_template_texts)
{
    const ui_dialog d = make(0, 1234);
    ASSERT_NE(d, 0u);
    EXPECT_TRUE(d & k_ui_headless_tag);
    ASSERT_EQ(g_seen.size(), 1u);
    EXPECT_EQ(g_seen[0].message, ui_msg_init);
    // The creation parameter reaches the procedure as the init message's lparam.
    EXPECT_EQ(g_seen[0].lparam, 1234);
    EXPECT_EQ(text_of(d, id_edit), "first");
    char title[64];
    ui_get_title(d, title, sizeof title);
    EXPECT_STREQ(title, "Seam Test");
    EXPECT_EQ(ui_control_kind_of(d, id_bar), ui_hscroll);
    EXPECT_FALSE(ui_has_control(d, 12345));
}

// Makes the same kinds of change twice, first as the program and then as the user: only the second
// may reach the procedure, or a dialog filling in its own controls would react to itself.
TEST_F(ui_seam, program_changes_are_silent_and_the_users_notify)
{
    const ui_dialog d = make();
    g_seen.clear();
    ui_set_text(d, id_edit, "typed by the program");
    ui_set_check(d, id_check, true);
    for (const char* item : {"zero", "one", "two"}) {
        ui_list_add(d, id_list, item);
        ui_list_add(d, id_quiet_list, item);
        ui_list_add(d, id_dropdown, item);
        ui_list_add(d, id_combo, item);
    }
    ui_list_select(d, id_list, 2);
    ui_list_select(d, id_dropdown, 1);
    // Minimum, maximum, page and position, in that order; 40 is the position the bar must still
    // have at the end.
    const ui_scroll_info info{0, 100, 10, 40};
    ui_scroll_set_info(d, id_bar, &info);
    ui_set_swatch_colour(d, id_swatch, 0x0000FF);
    EXPECT_TRUE(g_seen.empty());

    ui_user_click(d, id_button);
    ui_user_click(d, id_check);
    ui_user_type(d, id_edit, "typed by the user");
    ui_user_select(d, id_list, 0);
    ui_user_select(d, id_list, 0);        // no change, no word
    ui_user_select(d, id_quiet_list, 1);  // a list that was not asked to notify
    ui_user_select(d, id_dropdown, 2);
    ui_user_select(d, id_dropdown, 2);  // the same entry chosen again is told of too
    ui_user_click(d, id_swatch);
    ui_user_click(d, id_edit);  // nothing to press
    // Ten actions, seven notifications: the repeated choice in the list box, the choice in the
    // quiet list and the click on the edit field bring none.
    EXPECT_EQ(commands(), (command_list{{id_button, ui_bn_clicked},
                                        {id_check, ui_bn_clicked},
                                        {id_edit, ui_en_change},
                                        {id_list, ui_lbn_selchange},
                                        {id_dropdown, ui_cbn_selchange},
                                        {id_dropdown, ui_cbn_selchange},
                                        {id_swatch, ui_bn_clicked}}));
    // The program had set the box, so the user's click cleared it.
    EXPECT_FALSE(ui_get_check(d, id_check));
    EXPECT_EQ(text_of(d, id_edit), "typed by the user");
    EXPECT_EQ(ui_list_selection(d, id_list), 0);
    // The quiet list did take the choice; only the notification is missing.
    EXPECT_EQ(ui_list_selection(d, id_quiet_list), 1);
    EXPECT_EQ(ui_list_selection(d, id_dropdown), 2);
    EXPECT_EQ(ui_get_swatch_colour(d, id_swatch), 0x0000FFu);

    // Typing into a combo's edit part chooses no entry; choosing one gives its text.
    ui_user_type(d, id_combo, "own words");
    EXPECT_EQ(ui_list_selection(d, id_combo), -1);
    EXPECT_EQ(text_of(d, id_combo), "own words");
    ui_user_select(d, id_combo, 1);
    EXPECT_EQ(text_of(d, id_combo), "one");

    g_seen.clear();
    ui_user_scroll(d, id_bar, ui_sb_thumbtrack, 77);
    const std::vector<seen> scrolls = messages_of(ui_msg_hscroll);
    ASSERT_EQ(scrolls.size(), 1u);
    // A scroll message packs its code where a command has its id and the position in the other
    // part of wparam, so ui_command_id reads the code. The bar's id comes in lparam.
    EXPECT_EQ(ui_command_id(scrolls[0].wparam), ui_sb_thumbtrack);
    EXPECT_EQ(ui_scroll_position(scrolls[0].wparam), 77);
    EXPECT_EQ(scrolls[0].lparam, id_bar);
    // The bar itself moves only where the procedure puts it.
    EXPECT_EQ(ui_scroll_get_position(d, id_bar), 40);
}

TEST_F(ui_seam, lists_keep_order_and_a_bad_position_clears_the_selection)
{
    const ui_dialog d = make();
    EXPECT_EQ(ui_list_add(d, id_list, "a"), 0);
    EXPECT_EQ(ui_list_add(d, id_list, "b"), 1);
    EXPECT_EQ(ui_list_count(d, id_list), 2);
    char text[8];
    ui_list_text(d, id_list, 1, text, sizeof text);
    EXPECT_STREQ(text, "b");
    ui_list_select(d, id_list, 1);
    // Positions count from 0, so 2 is just past a list of two. It drops the earlier selection
    // instead of keeping it or stopping at the last entry.
    ui_list_select(d, id_list, 2);
    EXPECT_EQ(ui_list_selection(d, id_list), -1);
    ui_list_select(d, id_list, 0);
    ui_list_reset(d, id_list);
    EXPECT_EQ(ui_list_count(d, id_list), 0);
    // The reset takes the selection with it; a position left at 0 would point at an entry that no
    // longer exists.
    EXPECT_EQ(ui_list_selection(d, id_list), -1);
}

TEST_F(ui_seam, scroll_positions_stay_within_the_reachable_range)
{
    const ui_dialog d = make();
    struct row {
        ui_scroll_info set;
        int32_t position;
    };
    // The highest position is the maximum less page - 1, so that the last page ends on the
    // maximum: 100 - 9 = 91 and 20 - 4 = 16. Pages of 0 and 1 both let the position reach the
    // maximum itself, 100. Below the minimum it becomes the minimum.
    const row rows[] = {
        {{0, 100, 10, 50}, 50}, {{0, 100, 10, 91}, 91}, {{0, 100, 10, 95}, 91},  {{0, 100, 10, -3}, 0},
        {{0, 100, 0, 100}, 100}, {{0, 100, 1, 100}, 100}, {{10, 20, 5, 0}, 10}, {{10, 20, 5, 30}, 16},
    };
    for (const row& r : rows) {
        ui_scroll_set_info(d, id_bar, &r.set);
        ui_scroll_info got{};
        ASSERT_TRUE(ui_scroll_get_info(d, id_bar, &got));
        EXPECT_EQ(got.position, r.position) << r.set.minimum << ".." << r.set.maximum << " page " << r.set.page;
        EXPECT_EQ(got.page, r.set.page);
    }
    // The last row's range, 10 to 20 with a page of 5, is still set, so 1000 ends at 16.
    ui_scroll_set_position(d, id_bar, 1000);
    EXPECT_EQ(ui_scroll_get_position(d, id_bar), 16);
}

TEST_F(ui_seam, close_box_escape_and_return_become_commands)
{
    const ui_dialog d = make();
    g_seen.clear();
    ui_user_close(d);
    ui_user_escape(d);
    ui_user_return(d);
    EXPECT_EQ(commands(), (command_list{{ui_id_cancel, ui_bn_clicked}, {ui_id_cancel, ui_bn_clicked},
                                        {ui_id_ok, ui_bn_clicked}}));
    // Three commands but one close message: only the close box asks the procedure first, while
    // escape becomes a cancel at once.
    EXPECT_EQ(messages_of(ui_msg_close).size(), 1u);
    // A procedure that handles the close box itself gets no cancel.
    g_seen.clear();
    g_handle_close = true;
    ui_user_close(d);
    EXPECT_TRUE(commands().empty());
}

TEST_F(ui_seam, a_disabled_dialog_or_control_takes_no_input)
{
    const ui_dialog d = make();
    g_seen.clear();
    // The general window function works on a dialog's handle too; a headless dialog has no system
    // window to hold input back, so the seam must do it.
    window_enable(d, false);
    ui_user_click(d, id_button);
    ui_user_type(d, id_edit, "no");
    ui_user_escape(d);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(text_of(d, id_edit), "first");
    window_enable(d, true);
    // Only the button is disabled now, in an enabled dialog, so this checks the control's own
    // state separately from the dialog's.
    ui_enable_control(d, id_button, false);
    ui_user_click(d, id_button);
    EXPECT_TRUE(g_seen.empty());
    EXPECT_FALSE(ui_control_enabled(d, id_button));
    ui_enable_control(d, id_button, true);
    ui_user_click(d, id_button);
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(ui_seam, destroying_from_the_own_procedure_is_safe_and_happens_once)
{
    const ui_dialog d = make();
    // The procedure destroys the dialog while the seam is still delivering this click, so nothing
    // after the delivery may rely on the dialog's record.
    ui_user_click(d, id_destroy);
    EXPECT_FALSE(ui_exists(d));
    ui_destroy(d);
    EXPECT_EQ(messages_of(ui_msg_destroy).size(), 1u);
    // A gone dialog reads as nothing and takes nothing.
    EXPECT_EQ(text_of(d, id_edit), "");
    ui_user_click(d, id_button);
    // The one command is the click that destroyed the dialog; the click on the gone dialog has
    // added none.
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(ui_seam, an_exception_from_the_procedure_reaches_the_caller)
{
    const ui_dialog d = make();
    EXPECT_THROW(ui_user_click(d, id_throw), std::runtime_error);
    // The exception ends the delivery, not the dialog: it must be left able to take the next
    // click.
    EXPECT_TRUE(ui_exists(d));
    ui_user_click(d, id_button);
    // The click that threw was recorded as well, so the later one is looked for at the end.
    EXPECT_EQ(commands().back().first, static_cast<uint32_t>(id_button));
}

// Shared by a modal test and the code that plays its user. The test sets owner and press; the
// player fills in modal and owner_enabled. The latter starts as true, so a player that never ran
// fails the test's check.
struct modal_run {
    ui_dialog owner;
    bool owner_enabled = true;
    ui_dialog modal = 0;
    int32_t press = id_end;
};

// Stands in for the user of a headless modal run: it notes the owner's state while the dialog is
// open, then clicks. A press of 0 clicks nothing.
void drive_modal(ui_dialog dialog, const ui_dialog_template* tmpl, void* context)
{
    modal_run* run = static_cast<modal_run*>(context);
    EXPECT_EQ(tmpl, &k_template);
    run->modal = dialog;
    run->owner_enabled = window_is_enabled(run->owner);
    if (run->press) ui_user_click(dialog, run->press);
}

TEST_F(ui_seam, a_modal_run_disables_its_owner_and_gives_the_end_value)
{
    const ui_dialog owner = make();
    modal_run run{owner};
    ui_set_modal_driver(drive_modal, &run);
    // The driver clicks id_end, for which recording_procedure ends the dialog with 7, and that
    // value comes back as the result.
    EXPECT_EQ(ui_dialog_box(&k_template, recording_procedure, owner, 0), 7);
    EXPECT_FALSE(run.owner_enabled);
    EXPECT_TRUE(window_is_enabled(owner));
    EXPECT_FALSE(ui_exists(run.modal));
    bool destroyed = false;
    // Both dialogs use the same procedure, so the handle is compared too; a destroy message of the
    // owner must not pass for the modal dialog's.
    for (const seen& s : g_seen) destroyed |= s.dialog == run.modal && s.message == ui_msg_destroy;
    EXPECT_TRUE(destroyed);

    // Left open by the user, or with nobody to play the user, the run gives -1.
    run.press = id_button;
    EXPECT_EQ(ui_dialog_box(&k_template, recording_procedure, owner, 0), -1);
    EXPECT_FALSE(ui_exists(run.modal));
    ui_set_modal_driver(nullptr, nullptr);
    EXPECT_EQ(ui_dialog_box(&k_template, recording_procedure, owner, 0), -1);
    EXPECT_TRUE(window_is_enabled(owner));
    // Without a template there is nothing to open, and the result is the same -1.
    EXPECT_EQ(ui_dialog_box(nullptr, recording_procedure, owner, 0), -1);
}

TEST_F(ui_seam, texts_are_cut_on_whole_characters)
{
    const ui_dialog d = make();
    ui_set_text(d, id_edit, "\xC3\xA9\xC3\xA9");  // two two-byte letters
    char text[4];
    // Four bytes hold three and the terminator, but the third would be the first half of the
    // second letter. So one letter is copied, and the result is its 2 bytes.
    EXPECT_EQ(ui_get_text(d, id_edit, text, sizeof text), 2u);
    EXPECT_STREQ(text, "\xC3\xA9");
    ui_add_tooltip(d, id_button, "A tip");
    char tip[3];
    ui_get_tooltip(d, id_button, tip, sizeof tip);
    EXPECT_STREQ(tip, "A ");
}

// The numbers are width, height, bytes per pixel and bytes per row. Two pixels of 3 bytes take 6
// of a row's 8, the rest being padding. A refused picture also removes the one shown before, so
// the size goes back to 0.
TEST_F(ui_seam, pictures_are_kept_only_when_well_formed)
{
    const ui_dialog d = make();
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0};  // two pixels and padding
    ui_set_picture(d, id_picture, 2, 1, 3, 8, rgb);
    int32_t width = 0, height = 0;
    ui_get_picture_size(d, id_picture, &width, &height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    ui_set_picture(d, id_picture, 2, 1, 2, 8, rgb);  // no such pixel layout
    ui_get_picture_size(d, id_picture, &width, &height);
    EXPECT_EQ(width, 0);
    // Four pixels of 3 bytes need 12, more than the 8 given for a row.
    ui_set_picture(d, id_picture, 4, 1, 3, 8, rgb);  // rows shorter than they claim
    ui_get_picture_size(d, id_picture, &width, &height);
    EXPECT_EQ(width, 0);
}

// The custom colours last as long as the process: the colour chosen is one that
// no earlier choice has put there.
uint32_t g_new_colour;

bool choose_new_then_cancel(uint32_t* colour, const uint32_t*, void* context)
{
    int* calls = static_cast<int*>(context);
    // Even calls choose and odd ones cancel: the count goes up after the test, so call 0 chooses,
    // 1 cancels and 2 chooses again.
    if ((*calls)++ % 2) return false;
    *colour = g_new_colour;
    return true;
}

TEST_F(ui_seam, a_confirmed_colour_joins_the_custom_colours_once)
{
    const uint32_t* custom = ui_custom_colours();
    g_new_colour = 0xFF0000;
    // The table has a fixed number of entries, so counting upwards soon meets a colour that is not
    // in it.
    while (std::find(custom, custom + k_ui_custom_colours, g_new_colour) != custom + k_ui_custom_colours)
        ++g_new_colour;
    int calls = 0;
    ui_set_colour_driver(choose_new_then_cancel, &calls);
    uint32_t colour = 0x123456;
    ASSERT_TRUE(ui_choose_colour(0, &colour));
    EXPECT_EQ(colour, g_new_colour);
    // Taken after the first choice, to show later that choosing the same colour again shifts
    // nothing.
    const uint32_t second = ui_custom_colours()[1];
    colour = 0x654321;
    EXPECT_FALSE(ui_choose_colour(0, &colour));
    // A cancelled choice leaves the caller's colour as it was.
    EXPECT_EQ(colour, 0x654321u);
    colour = 0;
    ASSERT_TRUE(ui_choose_colour(0, &colour));
    EXPECT_EQ(ui_custom_colours()[0], g_new_colour);
    EXPECT_EQ(ui_custom_colours()[1], second);
    ui_set_colour_driver(nullptr, nullptr);
    // With no driver a headless run has nobody to choose, which counts as a cancel.
    EXPECT_FALSE(ui_choose_colour(0, &colour));
}

#ifndef _WIN32
// ---------------------------------------------------------------------------
// On the X server

class ui_gtk : public ui_seam {
protected:
    bool headless() const override { return false; }
    void SetUp() override
    {
        // The skip returns before the base SetUp and the test body does not run, but TearDown
        // still does, with no dialogs to destroy.
        if (!ui_gtk_ready()) GTEST_SKIP() << "no display for GTK";
        ui_seam::SetUp();
    }
    // Showing and laying out a window takes several turns of the loop, as the X server answers in
    // between. A fixed number of turns cannot hang the way waiting for a certain event could.
    void pump()
    {
        for (int i = 0; i < 20; ++i) ui_pump();
    }
    // Goes through the seam's record to the widget behind a control. Nothing is checked on the
    // way, so the dialog must exist and have that control.
    GtkWidget* widget(ui_dialog d, int32_t id) { return ui_find_control(d, id)->native->widget; }
};

TEST_F(ui_gtk, a_dialog_is_an_x_window_whose_widgets_follow_the_values)
{
    const ui_dialog d = make();
    ASSERT_NE(d, 0u);
    // Without either tag the handle stands for a window of the X server, not one kept by the seam
    // alone.
    EXPECT_EQ(d & (k_ui_headless_tag | k_own_window_tag), 0u);
    ui_show(d);
    pump();
    ui_set_text(d, id_edit, "shown");
    EXPECT_STREQ(gtk_entry_get_text(GTK_ENTRY(widget(d, id_edit))), "shown");
    ui_list_add(d, id_dropdown, "zero");
    ui_list_add(d, id_dropdown, "one");
    ui_list_select(d, id_dropdown, 1);
    EXPECT_EQ(gtk_combo_box_get_active(GTK_COMBO_BOX(widget(d, id_dropdown))), 1);
    const ui_scroll_info info{0, 100, 10, 95};
    ui_scroll_set_info(d, id_bar, &info);
    GtkAdjustment* adjustment = gtk_range_get_adjustment(GTK_RANGE(widget(d, id_bar)));
    EXPECT_EQ(gtk_adjustment_get_value(adjustment), 91.0);
    // GTK's own highest value is upper less page size. It has to agree with the seam's limit, 100
    // - 9 = 91, or a drag could go further than the records allow.
    EXPECT_EQ(gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment), 91.0);
    ui_add_tooltip(d, id_button, "Press me.");
    gchar* tip = gtk_widget_get_tooltip_text(widget(d, id_button));
    EXPECT_STREQ(tip, "Press me.");
    // GTK returns a copy of the tip, which the caller frees.
    g_free(tip);
    EXPECT_TRUE(commands().empty());

    // A right-aligned label too long for its place ends where its place ends.
    GtkAllocation label;
    gtk_widget_get_allocation(widget(d, id_long_label), &label);
    const ui_dialog_record* r = ui_find(d);
    // The place ends at 110 + 20 = 130 dialog units; unit_x turns these into pixels. The next
    // check makes sure that the label really is wider than its place, and so reaches out to the
    // left.
    EXPECT_NEAR(label.x + label.width, 130 * r->native->unit_x, 1.0);
    EXPECT_GT(label.width, 20 * r->native->unit_x + 10);

    window_enable(d, false);
    pump();
    EXPECT_FALSE(gtk_widget_is_sensitive(widget(d, id_button)));
    window_enable(d, true);
    pump();
    EXPECT_TRUE(gtk_widget_is_sensitive(widget(d, id_button)));
}

// A wheel notch moves a scroll bar one position, as a click on its arrow does,
// whichever way the desktop reports it; GTK's own move (a share of the page)
// never happens.
TEST_F(ui_gtk, a_wheel_notch_moves_a_scroll_bar_one_position)
{
    const ui_dialog d = make();
    ASSERT_NE(d, 0u);
    ui_show(d);
    pump();
    const ui_scroll_info info{0, 100, 10, 50};
    ui_scroll_set_info(d, id_bar, &info);
    GtkWidget* bar = widget(d, id_bar);
    struct notch {
        GdkScrollDirection direction;
        double dx, dy;
        uint32_t code;
    };
    // Down and right count as forward, up and left as back. Smooth scrolling reports amounts
    // instead of a direction, and only their sign matters: 1.5 and -0.5 are one step each.
    const notch notches[] = {
        {GDK_SCROLL_DOWN, 0, 0, ui_sb_lineright}, {GDK_SCROLL_UP, 0, 0, ui_sb_lineleft},
        {GDK_SCROLL_RIGHT, 0, 0, ui_sb_lineright}, {GDK_SCROLL_LEFT, 0, 0, ui_sb_lineleft},
        {GDK_SCROLL_SMOOTH, 0, 1.5, ui_sb_lineright}, {GDK_SCROLL_SMOOTH, -0.5, 0, ui_sb_lineleft},
    };
    for (const notch& n : notches) {
        g_seen.clear();
        GdkEvent* event = gdk_event_new(GDK_SCROLL);
        // Freeing the event gives up a reference to its window, so the event needs one of its own.
        event->scroll.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(bar)));
        event->scroll.direction = n.direction;
        event->scroll.delta_x = n.dx;
        event->scroll.delta_y = n.dy;
        gboolean handled = FALSE;
        g_signal_emit_by_name(bar, "scroll-event", event, &handled);
        gdk_event_free(event);
        // A handled event goes no further, which keeps GTK's own scrolling from running.
        EXPECT_TRUE(handled);
        const std::vector<seen> scrolls = messages_of(ui_msg_hscroll);
        ASSERT_EQ(scrolls.size(), 1u) << n.direction;
        EXPECT_EQ(ui_command_id(scrolls[0].wparam), n.code) << n.direction;
    }
    // The recording procedure never sets a position, so a bar that is not at 50 was moved by GTK.
    EXPECT_EQ(gtk_adjustment_get_value(gtk_range_get_adjustment(GTK_RANGE(bar))), 50.0) << "GTK moved the bar itself";
}

// The widgets' rows follow the records however the entries come: one at a time
// at the end (each a row more), all at once after a reset, and the selection.
TEST_F(ui_gtk, list_rows_follow_adds_and_resets)
{
    const ui_dialog d = make();
    ASSERT_NE(d, 0u);
    ui_show(d);
    pump();
    // Reads the rows back from the widget's own model, not from the seam's records. A list box is
    // a tree view and a dropdown a combo box, but both keep the text in column 0.
    auto rows = [&](int32_t id) {
        GtkWidget* w = widget(d, id);
        GtkTreeModel* model = GTK_IS_TREE_VIEW(w) ? gtk_tree_view_get_model(GTK_TREE_VIEW(w))
                                                  : gtk_combo_box_get_model(GTK_COMBO_BOX(w));
        std::vector<std::string> texts;
        GtkTreeIter iter;
        for (gboolean more = gtk_tree_model_get_iter_first(model, &iter); more;
             more = gtk_tree_model_iter_next(model, &iter)) {
            gchar* text = nullptr;
            gtk_tree_model_get(model, &iter, 0, &text, -1);
            texts.emplace_back(text ? text : "");
            // The model hands out a copy of each text, freed here once it is in the vector.
            g_free(text);
        }
        return texts;
    };
    for (int32_t id : {id_list, id_dropdown}) {
        std::vector<std::string> expected;
        for (int i = 0; i < 300; ++i) {
            expected.push_back("entry " + std::to_string(i));
            EXPECT_EQ(ui_list_add(d, id, expected.back().c_str()), i);
        }
        ui_list_select(d, id, 299);
        EXPECT_EQ(rows(id), expected) << id;
        ui_list_reset(d, id);
        EXPECT_TRUE(rows(id).empty()) << id;
        // After a reset the rows must start from the beginning again; a row count left over from
        // the 300 would put them in the wrong place.
        ui_list_add(d, id, "again");
        ui_list_add(d, id, "and again");
        EXPECT_EQ(rows(id), (std::vector<std::string>{"again", "and again"})) << id;
    }
    EXPECT_TRUE(commands().empty()) << "program changes are silent";
}

// A box shows the icon its flags ask for, and none without an icon flag.
TEST_F(ui_gtk, message_boxes_show_the_icon_their_flags_ask_for)
{
    struct box_case {
        uint32_t flags;
        const char* icon;
    };
    const box_case cases[] = {
        {mb_ok | mb_icon_warning, "dialog-warning-symbolic"},
        {mb_ok | mb_icon_error, "dialog-error-symbolic"},
        {mb_yes_no | mb_icon_question, "dialog-question-symbolic"},
        {mb_ok | mb_icon_information, "dialog-information-symbolic"},
        {mb_ok, ""},
    };
    for (const box_case& c : cases) {
        // Looks at the box once it is up, then answers it.
        struct look {
            std::string icon;
            bool seen;
        } seen{"", false};
        // The message box does not return until it is answered, so a timer looks at it from inside
        // the box's own loop and tries again every 20 ms until it is up.
        const guint source = g_timeout_add(
            20,
            [](gpointer data) -> gboolean {
                look* l = static_cast<look*>(data);
                GList* windows = gtk_window_list_toplevels();
                for (GList* w = windows; w; w = w->next) {
                    if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
                    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                    GtkWidget* image = gtk_message_dialog_get_image(GTK_MESSAGE_DIALOG(w->data));
                    G_GNUC_END_IGNORE_DEPRECATIONS
                    const gchar* name = nullptr;
                    // Only an image set by icon name has a name to read; otherwise the name stays
                    // null and is recorded as empty, which is what a box without an icon flag
                    // should give.
                    if (GTK_IS_IMAGE(image) && gtk_image_get_storage_type(GTK_IMAGE(image)) == GTK_IMAGE_ICON_NAME)
                        gtk_image_get_icon_name(GTK_IMAGE(image), &name, nullptr);
                    l->icon = name ? name : "";
                    l->seen = true;
                    // Closing the box is an answer that fits any set of buttons, so the same code
                    // ends the yes/no box too.
                    gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_DELETE_EVENT);
                }
                g_list_free(windows);
                return l->seen ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
            },
            &seen);
        message_box_gtk(0, "Text", "Caption", c.flags);
        // A box that returned unseen leaves the timer running with a pointer to this round's local
        // variable. Once the box was seen the timer has removed itself, and its number must not be
        // removed again.
        if (!seen.seen) g_source_remove(source);
        EXPECT_TRUE(seen.seen) << c.flags;
        EXPECT_EQ(seen.icon, c.icon) << c.flags;
    }
}

TEST_F(ui_gtk, the_widgets_signals_become_notifications)
{
    const ui_dialog d = make();
    ui_list_add(d, id_list, "zero");
    ui_list_add(d, id_list, "one");
    ui_list_add(d, id_dropdown, "zero");
    ui_list_add(d, id_dropdown, "one");
    ui_show(d);
    pump();
    // Showing the window (and its first focus) chooses nothing.
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(ui_list_selection(d, id_list), -1);
    // Asks the widget as well as the record, as GTK could mark a row on first focus without the
    // seam noting it.
    EXPECT_EQ(gtk_tree_selection_count_selected_rows(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget(d, id_list)))), 0);

    gtk_button_clicked(GTK_BUTTON(widget(d, id_button)));
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget(d, id_check)), TRUE);
    gtk_entry_set_text(GTK_ENTRY(widget(d, id_edit)), "typed");
    // The path names row 1, the second entry; -1 only ends the argument list.
    GtkTreePath* path = gtk_tree_path_new_from_indices(1, -1);
    gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(widget(d, id_list))), path);
    gtk_tree_path_free(path);
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget(d, id_dropdown)), 0);
    gboolean handled = FALSE;
    // The signal carries a kind of move and a value: a step forward becomes ui_sb_lineright, while
    // a jump becomes a thumb track to 33.
    g_signal_emit_by_name(widget(d, id_bar), "change-value", GTK_SCROLL_STEP_FORWARD, 0.0, &handled);
    g_signal_emit_by_name(widget(d, id_bar), "change-value", GTK_SCROLL_JUMP, 33.0, &handled);
    EXPECT_EQ(commands(), (command_list{{id_button, ui_bn_clicked},
                                        {id_check, ui_bn_clicked},
                                        {id_edit, ui_en_change},
                                        {id_list, ui_lbn_selchange},
                                        {id_dropdown, ui_cbn_selchange}}));
    EXPECT_TRUE(ui_get_check(d, id_check));
    EXPECT_EQ(text_of(d, id_edit), "typed");
    EXPECT_EQ(ui_list_selection(d, id_list), 1);
    EXPECT_EQ(ui_list_selection(d, id_dropdown), 0);
    const std::vector<seen> scrolls = messages_of(ui_msg_hscroll);
    ASSERT_EQ(scrolls.size(), 2u);
    EXPECT_EQ(ui_command_id(scrolls[0].wparam), ui_sb_lineright);
    EXPECT_EQ(ui_command_id(scrolls[1].wparam), ui_sb_thumbtrack);
    EXPECT_EQ(ui_scroll_position(scrolls[1].wparam), 33);

    // Choosing the entry already shown from the dropped list is told of too.
    g_seen.clear();
    // A combo box does not offer its menu directly; the accessible object of its popup leads to
    // it.
    AtkObject* popup = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(widget(d, id_dropdown)));
    GtkWidget* menu = gtk_accessible_get_widget(GTK_ACCESSIBLE(popup));
    ASSERT_TRUE(GTK_IS_MENU(menu));
    GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
    ASSERT_EQ(g_list_length(items), 2u);
    // As a click on an entry does: the list drops, closes, and activates the entry.
    GtkComboBox* combo = GTK_COMBO_BOX(widget(d, id_dropdown));
    gtk_combo_box_popup(combo);
    pump();
    // Entry 0 is already the active one, so GTK reports no change of the combo box; the
    // notification has to come from the choice in the menu.
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(g_list_nth_data(items, 0)), TRUE);  // the one shown
    gtk_combo_box_popup(combo);
    pump();
    gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), GTK_WIDGET(g_list_nth_data(items, 1)), TRUE);
    gtk_combo_box_popup(combo);
    pump();
    gtk_menu_shell_cancel(GTK_MENU_SHELL(menu));  // closed without a choice: nothing
    pump();
    g_list_free(items);
    // The list was dropped three times and chosen from twice, so a notification tied to its
    // closing would give one too many.
    EXPECT_EQ(commands(), (command_list{{id_dropdown, ui_cbn_selchange}, {id_dropdown, ui_cbn_selchange}}));
    EXPECT_EQ(ui_list_selection(d, id_dropdown), 1);

    g_seen.clear();
    GdkEvent* event = gdk_event_new(GDK_DELETE);
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(ui_find(d)->native->window)));
    g_signal_emit_by_name(ui_find(d)->native->window, "delete-event", event, &handled);
    gdk_event_free(event);
    EXPECT_EQ(commands(), (command_list{{ui_id_cancel, ui_bn_clicked}}));
    // The procedure does nothing on cancel, and the dialog is still there: the handler has kept
    // GTK from destroying the window, its default on a delete event.
    EXPECT_TRUE(ui_exists(d));
}

// Plays the user from an idle call inside the modal loop. ui_dialog_box gives no handle while it
// runs, so the dialog is taken from the last init message recorded.
gboolean press_end(gpointer data)
{
    modal_run* run = static_cast<modal_run*>(data);
    // The modal dialog is the newest one seen.
    for (const seen& s : g_seen)
        if (s.message == ui_msg_init) run->modal = s.dialog;
    run->owner_enabled = window_is_enabled(run->owner);
    gtk_button_clicked(GTK_BUTTON(ui_find_control(run->modal, id_end)->native->widget));
    return G_SOURCE_REMOVE;
}

// A run that nothing ended must not hold the tests up.
gboolean give_up(gpointer data)
{
    // The value -2 differs from the expected 7 and from the -1 of a run that was not ended, so the
    // failure shows which it was.
    ui_end_dialog(static_cast<modal_run*>(data)->modal, -2);
    return G_SOURCE_REMOVE;
}

// The throw happens below GTK's C code, which an exception must not unwind through; the seam has
// to hold it and throw it again once GTK has returned.
gboolean press_throw(gpointer button)
{
    gtk_button_clicked(GTK_BUTTON(button));
    return G_SOURCE_REMOVE;
}

TEST_F(ui_gtk, a_modal_run_waits_for_the_end_and_an_exception_waits_for_gtk)
{
    const ui_dialog owner = make();
    ui_show(owner);
    pump();
    modal_run run{owner};
    // Queued before the call, as ui_dialog_box blocks until the dialog ends and only its own loop
    // can run this.
    g_idle_add(press_end, &run);
    const guint guard = g_timeout_add_seconds(10, give_up, &run);
    EXPECT_EQ(ui_dialog_box(&k_template, recording_procedure, owner, 0), 7);
    EXPECT_FALSE(run.owner_enabled);
    EXPECT_TRUE(window_is_enabled(owner));
    EXPECT_FALSE(ui_exists(run.modal));
    // The guard points to run, a local variable, so it must not be left to fire later.
    g_source_remove(guard);

    // Thrown under a GTK signal, the exception comes out of the pump that ran it.
    g_idle_add(press_throw, widget(owner, id_throw));
    EXPECT_THROW(ui_pump(), std::runtime_error);
    // The held exception is handed out once; the next pump must not throw it again.
    EXPECT_NO_THROW(ui_pump());
}

#endif  // _WIN32

}  // namespace
