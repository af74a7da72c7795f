// The dialog seam over the system's own dialogs: each dialog a real window made
// from the program's template, its controls following the records, the
// controls' own notices (and the dialog manager's keys) becoming the same
// notifications as on every platform, and modal runs in the system's loop.
#ifdef _WIN32
#include "platform/ui.h"
#include "platform/ui_win32_internal.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Static text and the frame take k_ui_no_id, while the long label has a number of its own because
// a test must find its window through GetDlgItem.
enum test_id : int32_t {
    id_button = 10,
    id_edit = 20,
    id_check = 30,
    id_list = 40,
    id_dropdown = 50,
    id_combo = 55,
    id_bar = 60,
    id_picture = 70,
    id_swatch = 80,
    id_throw = 90,
    id_end = 91,
    id_long_label = 93,
};

// Each row gives kind, id, text, then left, top, width and height in dialog units, and style. The
// layout test repeats some of these numbers: the button's 4, 14, 40, 12 and the long label's 110,
// 120, 20, 8. It also needs the edit field's 80 to stay twice the button's 40, so moving those
// rows means changing that test too.
const ui_control_template k_controls[] = {
    {ui_label, k_ui_no_id, "A label", 4, 4, 40, 8, ui_style_right},
    {ui_button, id_button, "Press", 4, 14, 40, 12, ui_style_none},
    {ui_default_button, ui_id_ok, "OK", 50, 14, 40, 12, ui_style_none},
    {ui_edit, id_edit, "first", 4, 30, 80, 12, ui_style_border | ui_style_auto_hscroll},
    {ui_check_box, id_check, "", 90, 30, 16, 10, ui_style_none},
    {ui_list_box, id_list, "", 4, 46, 80, 40, ui_style_notify | ui_style_vscroll | ui_style_border},
    {ui_dropdown_list, id_dropdown, "", 4, 90, 80, 60, ui_style_none},
    {ui_dropdown_combo, id_combo, "", 90, 90, 60, 60, ui_style_none},
    {ui_hscroll, id_bar, "", 4, 106, 80, 10, ui_style_none},
    {ui_picture, id_picture, "", 90, 106, 32, 32, ui_style_none},
    {ui_swatch, id_swatch, "", 130, 106, 20, 20, ui_style_none},
    {ui_group_box, k_ui_no_id, "Frame", 110, 4, 46, 24, ui_style_none},
    {ui_button, id_throw, "Throw", 4, 120, 30, 12, ui_style_none},
    {ui_button, id_end, "End", 40, 120, 30, 12, ui_style_none},
    {ui_label, id_long_label, "A label far longer than its place", 110, 120, 20, 8, ui_style_right},
};

const ui_dialog_template k_template = {
    "Win32 Seam Test", "MS Shell Dlg", 8, 160, 140, ui_dialog_system_menu | ui_dialog_centred, k_controls,
    static_cast<int32_t>(sizeof k_controls / sizeof k_controls[0]),
};

// Pairs of control id and notification code, in order of arrival; comparing whole lists also
// catches a missing, doubled or reordered notice.
typedef std::vector<std::pair<uint32_t, uint32_t>> command_list;
command_list g_commands;
// Pairs of scroll code and position, kept apart from the commands so that a scroll never disturbs
// a command list.
std::vector<std::pair<uint32_t, int32_t>> g_scrolls;

// The one procedure behind every dialog here, modal or not. It records a command before acting on
// it, so even the click that throws or ends the dialog is in the list. Its results are global
// because a plain function has nowhere else to leave them.
std::intptr_t procedure(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    // A scroll is only noted, never answered with a new position, and then falls through to the
    // next line, which returns 0 for it.
    if (message == ui_msg_hscroll) g_scrolls.emplace_back(ui_command_id(wparam), ui_scroll_position(wparam));
    if (message != ui_msg_command) return message == ui_msg_init;
    g_commands.emplace_back(ui_command_id(wparam), ui_command_code(wparam));
    if (ui_command_id(wparam) == id_throw) throw std::runtime_error("from the procedure");
    if (ui_command_id(wparam) == id_end) ui_end_dialog(dialog, 7);
    return 1;
}

HWND hwnd_of(ui_dialog d) { return reinterpret_cast<HWND>(d); }
// Null when the dialog has no control of that id, so a test that goes on to use the window checks
// this first.
HWND item(ui_dialog d, int32_t id) { return GetDlgItem(hwnd_of(d), id); }

// The buffer starts empty, so a failed call gives an empty string and the comparison in the test
// fails cleanly.
std::string class_of(HWND hwnd)
{
    char name[64] = "";
    GetClassNameA(hwnd, name, sizeof name);
    return name;
}

// Reads the window itself and not the dialog's record, which is what lets the tests compare the
// two. Text beyond 255 characters is cut.
std::string text_of(HWND hwnd)
{
    char text[256] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

class ui_win32 : public testing::Test {
protected:
    // Real windows are wanted, so headless mode goes off before any dialog is made. The recorded
    // lists are globals and outlive a test, hence the clearing.
    void SetUp() override
    {
        ui_set_headless(false);
        g_commands.clear();
        g_scrolls.clear();
    }
    void TearDown() override
    {
        for (ui_dialog d : made) ui_destroy(d);
    }
    // Makes a hidden dialog and notes it for TearDown; a failed creation returns 0 and is not
    // noted. Modal dialogs do not come through here, since ui_dialog_box makes its own.
    ui_dialog make(window_handle owner = 0)
    {
        const ui_dialog d = ui_create_dialog(&k_template, procedure, owner, 0);
        if (d) made.push_back(d);
        return d;
    }
    std::vector<ui_dialog> made;
};

TEST_F(ui_win32, a_dialog_is_a_system_dialog_made_from_the_template)
{
    const ui_dialog d = make();
    ASSERT_NE(d, 0u);
    ASSERT_TRUE(IsWindow(hwnd_of(d)));
    // "#32770" is the class name Windows gives its own dialog boxes, so this tells a system dialog
    // from a plain window.
    EXPECT_EQ(class_of(hwnd_of(d)), "#32770");
    EXPECT_EQ(text_of(hwnd_of(d)), "Win32 Seam Test");
    EXPECT_FALSE(IsWindowVisible(hwnd_of(d)));
    ui_show(d);
    EXPECT_TRUE(IsWindowVisible(hwnd_of(d)));

    struct row {
        int32_t id;
        const char* window_class;
        DWORD style;  // bits that must be set
    };
    const row rows[] = {
        {id_button, "Button", BS_PUSHBUTTON},  {ui_id_ok, "Button", BS_DEFPUSHBUTTON}, {id_edit, "Edit", ES_AUTOHSCROLL},
        {id_check, "Button", BS_AUTOCHECKBOX}, {id_list, "ListBox", LBS_NOTIFY},
        {id_dropdown, "ComboBox", CBS_DROPDOWNLIST}, {id_combo, "ComboBox", CBS_DROPDOWN},
        {id_bar, "ScrollBar", SBS_HORZ},       {id_picture, "Static", SS_BITMAP},     {id_swatch, "Button", BS_OWNERDRAW},
    };
    for (const row& r : rows) {
        HWND control = item(d, r.id);
        ASSERT_TRUE(control) << r.id;
        EXPECT_EQ(class_of(control), r.window_class) << r.id;
        // The style is masked with the expected bits before comparing, so further bits such as
        // WS_CHILD or WS_VISIBLE do not matter.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongA(control, GWL_STYLE)) & r.style, r.style) << r.id;
    }
    EXPECT_EQ(text_of(item(d, id_edit)), "first");
    EXPECT_TRUE(GetWindowLongA(item(d, id_edit), GWL_EXSTYLE) & WS_EX_CLIENTEDGE);

    // Dialog units as given: the edit field is twice as wide as the button.
    RECT edit, button;
    GetWindowRect(item(d, id_edit), &edit);
    GetWindowRect(item(d, id_button), &button);
    // Units become whole pixels separately for each control, and doubling the button's width
    // doubles its rounding, so two pixels either way are allowed.
    EXPECT_NEAR(edit.right - edit.left, 2 * (button.right - button.left), 2);
    // The button's template row as edges: 4 + 40 = 44 on the right, 14 + 12 = 26 at the bottom.
    // MapDialogRect turns them into client pixels by the dialog's font, so the check holds at any
    // font size.
    RECT units{4, 14, 44, 26};
    MapDialogRect(hwnd_of(d), &units);
    POINT at{button.left, button.top};
    ScreenToClient(hwnd_of(d), &at);
    EXPECT_EQ(at.x, units.left);
    EXPECT_EQ(at.y, units.top);

    // A right-aligned label too long for its place ends where its place ends.
    RECT place{110, 120, 130, 128};
    MapDialogRect(hwnd_of(d), &place);
    RECT label;
    GetWindowRect(item(d, id_long_label), &label);
    // A RECT is two points to this call, hence the 2; it brings the label from screen to client
    // coordinates, where the mapped place already is.
    MapWindowPoints(nullptr, hwnd_of(d), reinterpret_cast<POINT*>(&label), 2);
    EXPECT_EQ(label.right, place.right);
    // With the right edge fixed, all the extra width has to grow to the left, past the 20 units
    // the template gave.
    EXPECT_GT(label.right - label.left, 2 * (place.right - place.left));
}

TEST_F(ui_win32, the_controls_follow_the_program_without_a_word)
{
    const ui_dialog d = make();
    ui_set_text(d, id_edit, "shown");
    ui_set_check(d, id_check, true);
    for (const char* entry : {"zero", "one", "two"}) {
        ui_list_add(d, id_list, entry);
        ui_list_add(d, id_dropdown, entry);
        ui_list_add(d, id_combo, entry);
    }
    ui_list_select(d, id_list, 2);
    ui_list_select(d, id_dropdown, 1);
    ui_set_text(d, id_combo, "own words");
    // Minimum 0, maximum 100, page 10 and a wanted position of 95. The system lets a bar go no
    // further than maximum - page + 1, here 100 - 10 + 1 = 91, which is the position read back
    // below.
    const ui_scroll_info info{0, 100, 10, 95};
    ui_scroll_set_info(d, id_bar, &info);
    ui_add_tooltip(d, id_button, "Press me.");
    const uint8_t red[] = {255, 0, 0, 255};
    ui_set_picture(d, id_picture, 1, 1, 4, 4, red);
    // Everything so far was done by the program, and Windows sends some notices even then, such as
    // an edit field's change notice. None of them may reach the procedure.
    EXPECT_TRUE(g_commands.empty());

    EXPECT_EQ(text_of(item(d, id_edit)), "shown");
    EXPECT_EQ(SendMessageA(item(d, id_check), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageA(item(d, id_list), LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageA(item(d, id_list), LB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageA(item(d, id_dropdown), CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(text_of(item(d, id_combo)), "own words");
    SCROLLINFO bar{};
    bar.cbSize = sizeof bar;
    bar.fMask = SIF_ALL;
    ASSERT_TRUE(GetScrollInfo(item(d, id_bar), SB_CTL, &bar));
    EXPECT_EQ(bar.nPos, 91);
    EXPECT_EQ(bar.nPage, 10u);
    ui_list_reset(d, id_list);
    ui_list_add(d, id_list, "again");
    EXPECT_EQ(SendMessageA(item(d, id_list), LB_GETCOUNT, 0, 0), 1);
    // The reset must drop the old selection of row 2 as well as the entries; LB_ERR is the list
    // box's answer for no selection.
    EXPECT_EQ(SendMessageA(item(d, id_list), LB_GETCURSEL, 0, 0), LB_ERR);

    // The tooltip: a window of comctl32's, with one tool over the button.
    const ui_control_record* c = ui_find_control(d, id_button);
    ASSERT_TRUE(c->native->tooltip);
    EXPECT_EQ(class_of(c->native->tooltip), TOOLTIPS_CLASSA);
    EXPECT_EQ(SendMessageA(c->native->tooltip, TTM_GETTOOLCOUNT, 0, 0), 1);
    char tip[64] = "";
    TOOLINFOA tool{};
    // This size leaves out the structure's last, later member, so both older and newer comctl32
    // accept it.
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = hwnd_of(d);
    // The tooltip finds a tool by the pair of hwnd and uId, and here the button's own window
    // handle serves as uId.
    tool.uId = reinterpret_cast<UINT_PTR>(item(d, id_button));
    tool.lpszText = tip;
    SendMessageA(c->native->tooltip, TTM_GETTEXTA, sizeof tip, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(tip, "Press me.");

    // The picture: a bitmap of the control's size, in the picture's colour.
    HBITMAP shown = reinterpret_cast<HBITMAP>(SendMessageA(item(d, id_picture), STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_TRUE(shown);
    BITMAP bitmap{};
    GetObjectA(shown, sizeof bitmap, &bitmap);
    RECT place;
    GetClientRect(item(d, id_picture), &place);
    EXPECT_EQ(bitmap.bmWidth, place.right);
    EXPECT_EQ(bitmap.bmHeight, place.bottom);
    // GetObject fills in bmBits only for a DIB section, so this has to hold before the pixel can
    // be read.
    ASSERT_TRUE(bitmap.bmBits);
    // Bytes B = 00, G = 00, R = FF read as a little-endian number give 0xFF0000; the mask drops
    // the fourth byte.
    EXPECT_EQ(static_cast<const uint32_t*>(bitmap.bmBits)[0] & 0xFFFFFFu, 0xFF0000u);  // red, as BGRA
}

TEST_F(ui_win32, the_controls_own_notices_become_notifications)
{
    const ui_dialog d = make();
    for (const char* entry : {"zero", "one", "two"}) {
        ui_list_add(d, id_list, entry);
        ui_list_add(d, id_dropdown, entry);
    }
    const ui_scroll_info info{0, 100, 10, 40};
    ui_scroll_set_info(d, id_bar, &info);
    ui_show(d);

    SendMessageA(item(d, id_button), BM_CLICK, 0, 0);
    SendMessageA(item(d, id_check), BM_CLICK, 0, 0);
    // Set past ui_set_text, straight on the window, so the edit field's change notice counts as
    // the user's and is passed on.
    SetWindowTextA(item(d, id_edit), "typed");
    // A click on the list's second row, as the mouse gives it.
    RECT row;
    SendMessageA(item(d, id_list), LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
    // The row's rectangle is in the list's client coordinates, as mouse messages expect; two
    // pixels in from the corner lands inside the row.
    const LPARAM at = MAKELPARAM(row.left + 2, row.top + 2);
    SendMessageA(item(d, id_list), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(item(d, id_list), WM_LBUTTONUP, 0, at);
    // The closed drop-down steps to the next entry on the down arrow.
    SendMessageA(item(d, id_dropdown), WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(item(d, id_swatch), BM_CLICK, 0, 0);
    EXPECT_EQ(g_commands, (command_list{{id_button, ui_bn_clicked},
                                        {id_check, ui_bn_clicked},
                                        {id_edit, ui_en_change},
                                        {id_list, ui_lbn_selchange},
                                        {id_dropdown, ui_cbn_selchange},
                                        {id_swatch, ui_bn_clicked}}));
    EXPECT_TRUE(ui_get_check(d, id_check));
    char text[32];
    ui_get_text(d, id_edit, text, sizeof text);
    EXPECT_STREQ(text, "typed");
    EXPECT_EQ(ui_list_selection(d, id_list), 1);
    // Nothing was selected in the drop-down before, so one step down goes from -1 to entry 0.
    EXPECT_EQ(ui_list_selection(d, id_dropdown), 0);

    // The bar tells of the step, and moves only where the procedure puts it.
    SendMessageA(item(d, id_bar), WM_KEYDOWN, VK_RIGHT, 0);
    ASSERT_EQ(g_scrolls.size(), 1u);
    EXPECT_EQ(g_scrolls[0].first, ui_sb_lineright);
    // Still the 40 set above, because the procedure records the step without setting a position.
    EXPECT_EQ(ui_scroll_get_position(d, id_bar), 40);

    // The dialog manager's keys and the close box.
    g_commands.clear();
    // Built by hand and given straight to the dialog code, as the keys only turn into Cancel and
    // OK there; sending them to the edit field would bypass that step.
    MSG escape{item(d, id_edit), WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    EXPECT_TRUE(ui_win32_dialog_message(&escape));
    MSG enter{item(d, id_edit), WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
    EXPECT_TRUE(ui_win32_dialog_message(&enter));
    SendMessageA(hwnd_of(d), WM_CLOSE, 0, 0);
    // Escape and the close box both arrive as Cancel, Enter as the default button's OK. The dialog
    // stays open through all three, since this procedure ends it only for id_end.
    EXPECT_EQ(g_commands, (command_list{{ui_id_cancel, ui_bn_clicked}, {ui_id_ok, ui_bn_clicked},
                                        {ui_id_cancel, ui_bn_clicked}}));
    // A message for no window belongs to no dialog, so it must be reported as not handled.
    MSG elsewhere{nullptr, WM_KEYDOWN, VK_ESCAPE, 0, 0, {0, 0}};
    EXPECT_FALSE(ui_win32_dialog_message(&elsewhere));

    // Disabled, the dialog takes nothing.
    g_commands.clear();
    window_enable(d, false);
    EXPECT_FALSE(IsWindowEnabled(hwnd_of(d)));
    SendMessageA(item(d, id_button), BM_CLICK, 0, 0);
    window_enable(d, true);
    EXPECT_TRUE(g_commands.empty());
}

// The system's list box spends the first key after "nothing selected" on the
// entry under its focus rectangle, whatever the key; Home and End pick their own
// end instead, wherever that rectangle was left.
TEST_F(ui_win32, home_and_end_pick_their_end_of_a_list_with_nothing_selected)
{
    const struct {
        UINT key;
        // -1 means no entry was ever selected; 1 selects "one" and clears it again, leaving the
        // focus rectangle there, and End must still choose entry 2.
        int32_t left_at;  // the selection cleared after it
        int32_t chosen;
    } rows[] = {{VK_END, -1, 2}, {VK_END, 1, 2}, {VK_HOME, 2, 0}};
    for (const auto& r : rows) {
        const ui_dialog d = make();
        for (const char* entry : {"zero", "one", "two"}) ui_list_add(d, id_list, entry);
        if (r.left_at >= 0) ui_list_select(d, id_list, r.left_at);
        ui_list_select(d, id_list, -1);
        ui_show(d);
        // Also drops the notice left by the second key of the previous row.
        g_commands.clear();
        SendMessageA(item(d, id_list), WM_KEYDOWN, r.key, 0);
        EXPECT_EQ(g_commands, (command_list{{id_list, ui_lbn_selchange}})) << r.key << " " << r.left_at;
        EXPECT_EQ(ui_list_selection(d, id_list), r.chosen) << r.key << " " << r.left_at;
        // With an entry selected the system's own answer stands.
        SendMessageA(item(d, id_list), WM_KEYDOWN, r.key == VK_END ? VK_HOME : VK_END, 0);
        EXPECT_EQ(ui_list_selection(d, id_list), r.key == VK_END ? 0 : 2);
    }
    // An empty list has no end to pick.
    const ui_dialog empty = make();
    g_commands.clear();
    SendMessageA(item(empty, id_list), WM_KEYDOWN, VK_END, 0);
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(ui_list_selection(empty, id_list), -1);
}

// Shared by the modal test and its timer callbacks, which get no argument of their own to carry
// it. It lives on the test's stack, so no callback may run after the test returns.
struct modal_run {
    ui_dialog owner;
    // Starts as true, so finding it false afterwards proves both that press_end ran and that the
    // owner was disabled during the run.
    bool owner_enabled = true;
    HWND modal = nullptr;
};
modal_run* g_run;

// Plays the user from inside the modal loop: the newest dialog's End button.
void CALLBACK press_end(HWND, UINT, UINT_PTR timer, DWORD)
{
    // A timer set with SetTimer repeats until killed; without this, End would be pressed again and
    // again.
    KillTimer(nullptr, timer);
    g_run->owner_enabled = IsWindowEnabled(hwnd_of(g_run->owner)) != FALSE;
    const ui_dialog_record* records = ui_records();
    // Unused records and ones without a window are passed over; if several modal dialogs were
    // open, the last in the table would be taken.
    for (int i = 0; i < k_ui_max_dialogs; ++i)
        if (records[i].handle && records[i].modal && records[i].native) g_run->modal = records[i].native->hwnd;
    // Posted and not sent, so the click is handled by the modal loop after this callback has
    // returned.
    if (g_run->modal) PostMessageA(GetDlgItem(g_run->modal, id_end), BM_CLICK, 0, 0);
}

// A run that nothing ended must not hold the tests up.
void CALLBACK give_up(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    // The -2 differs from the 7 that End gives, so a run stopped this way fails the test instead
    // of hanging it.
    ui_end_dialog(reinterpret_cast<ui_dialog>(g_run->modal), -2);
}

TEST_F(ui_win32, a_modal_run_in_the_system_loop_and_an_exception_after_it)
{
    const ui_dialog owner = make();
    ui_show(owner);
    modal_run run{owner};
    g_run = &run;
    // Both timers must be set before ui_dialog_box, which returns only when the dialog has ended.
    // They belong to no window, so the modal loop itself delivers them.
    SetTimer(nullptr, 0, 1, press_end);
    const UINT_PTR guard = SetTimer(nullptr, 0, 10000, give_up);
    EXPECT_EQ(ui_dialog_box(&k_template, procedure, owner, 0), 7);
    // Stops the ten-second guard before run goes out of scope, since give_up reads it through
    // g_run.
    KillTimer(nullptr, guard);
    EXPECT_FALSE(run.owner_enabled);
    EXPECT_TRUE(IsWindowEnabled(hwnd_of(owner)));
    EXPECT_FALSE(IsWindow(run.modal));

    // Thrown under user32, the exception comes out of the pump that ran it.
    PostMessageA(item(owner, id_throw), BM_CLICK, 0, 0);
    EXPECT_THROW(ui_pump(), std::runtime_error);
    // The exception is handed over once: a second pump must not throw it again, and the dialog
    // whose procedure threw must still exist.
    EXPECT_NO_THROW(ui_pump());
    EXPECT_TRUE(ui_exists(owner));
}

}  // namespace
#endif  // _WIN32
