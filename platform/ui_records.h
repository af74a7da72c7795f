// The dialog seam's own record of every dialog and control, shared by both
// platforms: the values as the program sees them, headless mode, the stand-ins
// for the user and the rules every platform keeps. A platform's files mirror the
// records onto its windows through the ui_native_* calls at the end. Only
// platform code includes this.
#pragma once

#include "platform/ui.h"

#include <exception>
#include <string>
#include <vector>

// What a platform keeps of a dialog's window and a control's widgets; each
// platform defines them, and they are null in headless mode.
struct ui_native_dialog;
struct ui_native_control;

struct ui_dialog_record;

// One control: its value as the program sees it.
struct ui_control_record {
    ui_dialog_record* dialog;
    int32_t kind;
    int32_t id;
    uint32_t style;
    int16_t x, y, width, height;  // dialog units, from the template
    bool enabled;
    std::string text;
    bool checked;
    std::vector<std::string> items;
    int32_t selection;
    ui_scroll_info scroll;
    uint32_t colour;
    std::string tooltip;
    int32_t picture_width, picture_height;
    std::vector<uint8_t> picture;  // RGBA rows
    ui_native_control* native;
};

struct ui_dialog_record {
    ui_dialog handle;
    const ui_dialog_template* tmpl;
    ui_procedure procedure;
    window_handle owner;
    bool modal;
    bool ended;
    std::intptr_t result;
    bool destroying;
    bool gone;
    int busy;   // procedure calls under way; the record is cleared only at none
    int quiet;  // program changes under way: the window's notices are not the user's
    int32_t control_count;
    ui_control_record controls[k_ui_max_controls];
    ui_native_dialog* native;
};

// Every slot, for a platform that looks through its dialogs; a slot whose handle
// is 0 is free.
ui_dialog_record* ui_records();

// The record of a handle, one being destroyed included; null for any other.
ui_dialog_record* ui_record_of(ui_dialog dialog);
// The live dialog of a handle (not one being destroyed); null for any other.
ui_dialog_record* ui_find(ui_dialog dialog);
ui_control_record* ui_find_control(ui_dialog dialog, int32_t id);

// While a platform's own code lies below us (GTK's callbacks, user32's dialog
// procedure), an exception from a procedure must not cross its frames: it waits,
// parked by the platform, and goes on once that code has returned to us.
struct ui_native_scope {
    ui_native_scope();
    ~ui_native_scope();
};
bool ui_in_native_scope();
// Throws the waiting exception, if any, once no platform frame lies below.
void ui_rethrow_pending();

// Calls the dialog's procedure; the record may be gone when this returns.
std::intptr_t ui_call(ui_dialog_record* dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
// The command a control's notification makes, unless the dialog is quiet,
// disabled or going.
void ui_notify(ui_control_record* control, uint32_t code);
// Whether the user can reach the dialog now (it exists and is enabled).
bool ui_takes_input(const ui_dialog_record* dialog);
// What the keys and the close box do, as the system's dialogs do it: a command
// from the dialog itself; the close box asks the procedure first.
void ui_send_command(ui_dialog_record* dialog, int32_t id);
void ui_close_request(ui_dialog_record* dialog);
// The id Return presses: the default button's, else ui_id_ok.
int32_t ui_default_button_id(const ui_dialog_record* dialog);
// Greys out or brings back the dialogs that window_enable changed.
void ui_sync_enabled();

// ---------------------------------------------------------------------------
// What each platform provides (ui_gtk*.cpp, ui_win32*.cpp).

// Whether the platform can make windows now (GTK on a display).
bool ui_native_ready();
// Makes the dialog's window and every control from the record, showing nothing
// yet, and sets the record's handle; false (nothing left behind) when it cannot.
bool ui_native_build(ui_dialog_record* dialog);
// Removes the window, if any; also called for headless dialogs, so that state
// kept elsewhere under the handle goes with it.
void ui_native_destroy(ui_dialog_record* dialog);
void ui_native_show(ui_dialog_record* dialog);
// Runs the modal dialog's loop until it is ended or gone.
void ui_native_run_modal(ui_dialog_record* dialog);
void ui_native_end_modal(ui_dialog_record* dialog);
// Brings a modal run's owner forward again once the run is over.
void ui_native_owner_back(window_handle owner);
void ui_native_pump();
void ui_native_sync_enabled();
// Mirror a changed value into the widgets; the caller holds the dialog quiet.
void ui_native_show_value(ui_control_record* control);
void ui_native_show_items(ui_control_record* control);
void ui_native_show_selection(ui_control_record* control);
// Where an exception waits while platform frames lie below, and its way out.
void ui_native_park(std::exception_ptr exception);
void ui_native_rethrow();
// The desktop's choosers (not headless). The colour chooser shows and may change
// the sixteen custom colours.
bool ui_native_choose_files(ui_dialog owner, const char* filter_name, const char* pattern, ui_file_sink each,
                            void* context);
bool ui_native_choose_folder(ui_dialog owner, const char* title, char* out, std::size_t size);
bool ui_native_choose_colour(ui_dialog owner, uint32_t* colour, uint32_t* custom_colours);
