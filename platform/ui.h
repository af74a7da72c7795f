// The dialog seam: dialogs built from templates the program carries, controls
// addressed by numeric id, a dialog procedure that receives init, command, scroll,
// close and destroy messages, modeless and modal dialogs, tooltips, and the
// desktop's file, folder and colour choosers. On Linux the dialogs are GTK 3
// windows; in headless mode (tests) they are the same records without windows, so
// a dialog procedure can be driven by messages and its controls read back.
//
// Every control value lives in the seam's own record of the dialog; the window
// only mirrors it. Setting a value from the program never produces a
// notification; a change by the user (or by one of the ui_user_* calls below,
// which play the user) does.
#pragma once

#include "platform/window.h"

#include <cstddef>
#include <cstdint>

// A dialog is a window_handle: its X11 window id once it is on the screen, so
// windows made by the window seam can be owned by it; a handle of its own (with
// k_ui_headless_tag) in headless mode. 0 is none.
typedef window_handle ui_dialog;
constexpr window_handle k_ui_headless_tag = 0x20000000u;

// ---------------------------------------------------------------------------
// Templates. Positions and sizes are dialog units: a quarter of the dialog font's
// average character width across, an eighth of its height down.

enum ui_control_kind : int32_t {
    ui_label = 1,           // static text, right-aligned when ui_style_right
    ui_button = 2,          // push button
    ui_default_button = 3,  // push button that Return presses
    ui_group_box = 4,       // framed title around other controls
    ui_list_box = 5,        // single-selection list of texts
    ui_dropdown_list = 6,   // drop-down list; only its entries can be chosen
    ui_dropdown_combo = 7,  // drop-down list with an edit part; only the chosen entry counts
    ui_edit = 8,            // one-line edit field
    ui_check_box = 9,       // check box (its text may be empty)
    ui_hscroll = 10,        // horizontal scroll bar
    ui_picture = 11,        // picture given with ui_set_picture
    ui_swatch = 12,         // black-framed area filled with one colour; a click is a command
};

// Control styles (any combination; the seam ignores what does not apply).
enum ui_control_style : uint32_t {
    ui_style_none = 0,
    ui_style_notify = 0x0001,       // list box: report selection changes
    ui_style_vscroll = 0x0002,      // list box: vertical scroll bar
    ui_style_border = 0x0004,       // list box, edit: a border
    ui_style_auto_hscroll = 0x0008, // edit: text scrolls past the field's width
    ui_style_right = 0x0010,        // label: right-aligned
};

// Dialog styles.
enum ui_dialog_style : uint32_t {
    ui_dialog_plain = 0,
    ui_dialog_system_menu = 0x0001,  // the caption bar has a close box
    ui_dialog_centred = 0x0002,      // centred on the screen (or over its owner)
};

// A control id of -1 is a control the program never addresses (labels, frames).
constexpr int32_t k_ui_no_id = -1;

struct ui_control_template {
    int32_t kind;  // ui_control_kind
    int32_t id;
    const char* text;
    int16_t x, y, width, height;
    uint32_t style;  // ui_control_style
};

struct ui_dialog_template {
    const char* title;
    const char* font;  // the template's font name; the desktop's font takes its place
    int32_t font_points;
    int16_t width, height;
    uint32_t style;  // ui_dialog_style
    const ui_control_template* controls;
    int32_t control_count;
};

constexpr int k_ui_max_controls = 64;
constexpr int k_ui_max_dialogs = 16;

// ---------------------------------------------------------------------------
// Messages, with the values the system gives them.

enum ui_message : uint32_t {
    ui_msg_destroy = 0x0002,  // the dialog is going; controls can still be read
    ui_msg_close = 0x0010,    // the close box; unhandled, it becomes command ui_id_cancel
    ui_msg_quit = 0x0012,
    ui_msg_init = 0x0110,     // controls exist; lparam is the creation parameter
    ui_msg_command = 0x0111,  // wparam: control id (low 16 bits) | notification << 16
    ui_msg_hscroll = 0x0114,  // wparam: scroll code (low 16 bits) | position << 16; lparam: control id
};

// Command ids the seam itself sends: Return gives the default button's id (or
// ui_id_ok when there is none), Escape gives ui_id_cancel.
constexpr int32_t ui_id_ok = 1;
constexpr int32_t ui_id_cancel = 2;

// Notifications in the high 16 bits of a command's wparam.
enum ui_notification : uint32_t {
    ui_bn_clicked = 0,         // button, check box, swatch (left button released inside it)
    ui_lbn_selchange = 1,      // list box selection changed by the user
    ui_cbn_selchange = 1,      // drop-down selection changed by the user
    ui_en_change = 0x0300,     // edit text changed by the user
};

// Scroll codes in the low 16 bits of ui_msg_hscroll's wparam.
enum ui_scroll_code : uint32_t {
    ui_sb_lineleft = 0,
    ui_sb_lineright = 1,
    ui_sb_pageleft = 2,
    ui_sb_pageright = 3,
    ui_sb_thumbposition = 4,  // the thumb was let go at the position in the high word
    ui_sb_thumbtrack = 5,     // the thumb is being dragged to the position in the high word
    ui_sb_left = 6,
    ui_sb_right = 7,
    ui_sb_endscroll = 8,
};

inline uint32_t ui_command_id(std::uintptr_t wparam) { return static_cast<uint32_t>(wparam & 0xFFFFu); }
inline uint32_t ui_command_code(std::uintptr_t wparam) { return static_cast<uint32_t>((wparam >> 16) & 0xFFFFu); }
// The scroll position of ui_msg_hscroll, a signed 16-bit value.
inline int32_t ui_scroll_position(std::uintptr_t wparam) { return static_cast<int16_t>((wparam >> 16) & 0xFFFFu); }
inline std::uintptr_t ui_make_wparam(uint32_t low, uint32_t high)
{
    return static_cast<std::uintptr_t>((low & 0xFFFFu) | ((high & 0xFFFFu) << 16));
}

// The dialog procedure. Returns nonzero when it handled the message; an unhandled
// ui_msg_close becomes the command ui_id_cancel, as the system's dialogs do.
typedef std::intptr_t (*ui_procedure)(ui_dialog dialog, uint32_t message, std::uintptr_t wparam,
                                      std::intptr_t lparam);

// ---------------------------------------------------------------------------
// Dialogs

// Whether dialogs can be made: a display GTK can open, or headless mode.
bool ui_available();

// Creates a modeless dialog from the template, owned by `owner` (one of our
// dialogs, or a foreign X11 window, or 0), and sends ui_msg_init with `param`.
// It stays hidden until ui_show. 0 when it cannot be made.
ui_dialog ui_create_dialog(const ui_dialog_template* tmpl, ui_procedure procedure, window_handle owner,
                           std::intptr_t param);
void ui_show(ui_dialog dialog);
// Sends ui_msg_destroy to the procedure, then removes the dialog. Safe from inside
// the dialog's own procedure; a dialog already going is left alone.
void ui_destroy(ui_dialog dialog);
bool ui_exists(ui_dialog dialog);

// Runs a modal dialog over `owner` (disabled meanwhile) until ui_end_dialog;
// returns the value given there, or -1 when the dialog cannot be made.
std::intptr_t ui_dialog_box(const ui_dialog_template* tmpl, ui_procedure procedure, ui_dialog owner,
                            std::intptr_t param);
// Ends a modal dialog with `result`; the dialog goes once its procedure returns.
void ui_end_dialog(ui_dialog dialog, std::intptr_t result);

// Handles the dialogs' waiting events without blocking; the frame loop calls it.
// A dialog disabled or enabled through window_enable follows here too.
void ui_pump();

// Sends a message straight to the dialog's procedure.
std::intptr_t ui_send(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

void ui_get_title(ui_dialog dialog, char* out, std::size_t size);

// ---------------------------------------------------------------------------
// Controls (all by id; an unknown id does nothing and reads as empty, 0 or -1)

bool ui_has_control(ui_dialog dialog, int32_t id);
int32_t ui_control_kind_of(ui_dialog dialog, int32_t id);  // 0 for an unknown id
void ui_enable_control(ui_dialog dialog, int32_t id, bool enabled);
bool ui_control_enabled(ui_dialog dialog, int32_t id);

// Text of an edit field, label, button or group box; the edit part of a combo.
void ui_set_text(ui_dialog dialog, int32_t id, const char* text);
// Copies at most size - 1 bytes (never splitting a character); returns the length copied.
std::size_t ui_get_text(ui_dialog dialog, int32_t id, char* out, std::size_t size);

// Check boxes.
void ui_set_check(ui_dialog dialog, int32_t id, bool checked);
bool ui_get_check(ui_dialog dialog, int32_t id);

// List boxes and drop-downs: entries in the order added, positions from 0.
void ui_list_reset(ui_dialog dialog, int32_t id);
int32_t ui_list_add(ui_dialog dialog, int32_t id, const char* text);  // its position
int32_t ui_list_count(ui_dialog dialog, int32_t id);
std::size_t ui_list_text(ui_dialog dialog, int32_t id, int32_t position, char* out, std::size_t size);
// -1 clears the selection; a position past the end does too.
void ui_list_select(ui_dialog dialog, int32_t id, int32_t position);
int32_t ui_list_selection(ui_dialog dialog, int32_t id);  // -1: none

// Scroll bars. The position stays within minimum .. maximum - (page - 1).
struct ui_scroll_info {
    int32_t minimum, maximum, page, position;
};
void ui_scroll_set_info(ui_dialog dialog, int32_t id, const ui_scroll_info* info);
bool ui_scroll_get_info(ui_dialog dialog, int32_t id, ui_scroll_info* out);
void ui_scroll_set_position(ui_dialog dialog, int32_t id, int32_t position);
int32_t ui_scroll_get_position(ui_dialog dialog, int32_t id);

// Pictures: `components` 3 (RGB) or 4 (RGBA) bytes per pixel, rows from the top,
// `stride` bytes apart. The seam keeps a copy, scaled to the control's size.
void ui_set_picture(ui_dialog dialog, int32_t id, int32_t width, int32_t height, int32_t components,
                    int32_t stride, const uint8_t* pixels);
// The size of the picture given (0, 0 when none).
void ui_get_picture_size(ui_dialog dialog, int32_t id, int32_t* width, int32_t* height);

// Colour swatches, colours as 0x00BBGGRR. Setting the colour repaints at once.
void ui_set_swatch_colour(ui_dialog dialog, int32_t id, uint32_t colour);
uint32_t ui_get_swatch_colour(ui_dialog dialog, int32_t id);

// Tooltips: shown while the pointer rests on the control, whether or not the
// dialog is active.
void ui_add_tooltip(ui_dialog dialog, int32_t id, const char* text);
std::size_t ui_get_tooltip(ui_dialog dialog, int32_t id, char* out, std::size_t size);

// ---------------------------------------------------------------------------
// The desktop's choosers, each modal over `owner`. False when the user cancels.

// Open one or more existing files, showing only names matching `pattern` under
// the filter's name ("Pictures (jpg)", "*.jpg"). Each chosen file's full path
// goes to `each` in the chooser's order.
typedef void (*ui_file_sink)(const char* path, void* context);
bool ui_choose_files(ui_dialog owner, const char* filter_name, const char* pattern, ui_file_sink each,
                     void* context);

// An existing folder (no button to make a new one); `title` is the chooser's title.
bool ui_choose_folder(ui_dialog owner, const char* title, char* out, std::size_t size);

// A colour, starting on *colour (0x00BBGGRR), with the process's sixteen custom
// colours on show; *colour changes only when the user confirms.
constexpr int k_ui_custom_colours = 16;
bool ui_choose_colour(ui_dialog owner, uint32_t* colour);
// The sixteen custom colours, all white at start, kept for the whole process; a
// confirmed colour not among them joins them at the front.
uint32_t* ui_custom_colours();

// Message boxes owned by a dialog use window_message_box with the dialog as
// owner; they are then shown over it.

// ---------------------------------------------------------------------------
// Test seam: headless dialogs and stand-ins for the user.

// In headless mode dialogs are records without windows and every modal run,
// chooser and message box is answered by the drivers below.
void ui_set_headless(bool headless);
bool ui_headless();

// Plays the user in a modal dialog: called once it is initialised; it sends
// messages or ui_user_* calls and normally ends the dialog. A modal dialog left
// open when it returns (or with no driver) ends with -1.
typedef void (*ui_modal_driver)(ui_dialog dialog, const ui_dialog_template* tmpl, void* context);
void ui_set_modal_driver(ui_modal_driver driver, void* context);

// Answer the choosers in headless mode. Without a driver the user cancels.
typedef bool (*ui_files_driver)(const char* filter_name, const char* pattern, ui_file_sink each, void* sink_context,
                                void* context);
typedef bool (*ui_folder_driver)(const char* title, char* out, std::size_t size, void* context);
typedef bool (*ui_colour_driver)(uint32_t* colour, const uint32_t* custom_colours, void* context);
void ui_set_files_driver(ui_files_driver driver, void* context);
void ui_set_folder_driver(ui_folder_driver driver, void* context);
void ui_set_colour_driver(ui_colour_driver driver, void* context);

// What the user does, with the notification the control gives: press a button,
// toggle a check box or click a swatch (ui_bn_clicked); choose a list or
// drop-down entry (ui_lbn_selchange / ui_cbn_selchange); type into an edit field
// (ui_en_change); move a scroll bar (ui_msg_hscroll with `code` and `position`);
// close the dialog (ui_msg_close); press Escape or Return.
void ui_user_click(ui_dialog dialog, int32_t id);
void ui_user_select(ui_dialog dialog, int32_t id, int32_t position);
void ui_user_type(ui_dialog dialog, int32_t id, const char* text);
void ui_user_scroll(ui_dialog dialog, int32_t id, uint32_t code, int32_t position);
void ui_user_close(ui_dialog dialog);
void ui_user_escape(ui_dialog dialog);
void ui_user_return(ui_dialog dialog);
