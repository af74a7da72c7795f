// Shared by the dialog seam's own files: the records of dialogs and controls, and
// the GTK start. Only platform code includes this.
#pragma once

#include "platform/ui.h"

#include <string>
#include <vector>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkListStore GtkListStore;
typedef struct _GdkPixbuf GdkPixbuf;
typedef struct _GMainLoop GMainLoop;

struct ui_dialog_record;

// One control: its value as the program sees it, and the widgets that show it
// (none in headless mode).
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
    bool in_menu;  // a drop-down's list closed on a choice not yet told of
    ui_scroll_info scroll;
    uint32_t colour;
    std::string tooltip;
    int32_t picture_width, picture_height;
    std::vector<uint8_t> picture;  // RGBA rows

    GtkWidget* widget;  // the control itself
    GtkWidget* outer;   // what sits in the dialog's layout (a scrolled window around a list)
    GtkListStore* store;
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
    int quiet;  // program changes under way: widget signals are not the user's
    bool shown_enabled;
    int32_t control_count;
    ui_control_record controls[k_ui_max_controls];

    GtkWidget* window;
    GtkWidget* layout;
    GMainLoop* loop;
    double unit_x, unit_y;  // pixels per dialog unit
};

// GTK on the X11 backend, started once; false with no display.
bool ui_gtk_ready();

// The live dialog of a handle (not one being destroyed); null for any other.
ui_dialog_record* ui_find(ui_dialog dialog);
ui_control_record* ui_find_control(ui_dialog dialog, int32_t id);
// The GTK window of one of our dialogs, for what is shown over it.
GtkWindow* ui_gtk_window(window_handle window);

// While GTK runs our callbacks, an exception from a procedure must not cross its C
// frames: it waits here and goes on once GTK has returned to us.
struct ui_gtk_scope {
    ui_gtk_scope();
    ~ui_gtk_scope();
};
// Throws the waiting exception, if any, once no GTK frame lies below.
void ui_rethrow_pending();

// Calls the dialog's procedure; the record may be gone when this returns.
std::intptr_t ui_call(ui_dialog_record* dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);
// The command a control's notification makes, unless the dialog is disabled.
void ui_notify(ui_control_record* control, uint32_t code);
// Greys out or brings back the dialogs that window_enable changed.
void ui_sync_enabled();
// Whether the user can reach the dialog now (it exists and is enabled).
bool ui_takes_input(const ui_dialog_record* dialog);

// Builds the widgets of a control in the dialog's layout, and mirrors a changed
// value into them without a notification.
void ui_build_control(ui_dialog_record* dialog, ui_control_record* control);
void ui_show_value(ui_control_record* control);
void ui_show_items(ui_control_record* control);
void ui_show_selection(ui_control_record* control);
