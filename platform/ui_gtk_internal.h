// Shared by the dialog seam's GTK files: what the records keep of GTK's windows
// and widgets, and the GTK start. Only platform code includes this.
#pragma once

#include "platform/ui_records.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkListStore GtkListStore;
typedef struct _GMainLoop GMainLoop;

struct ui_native_control {
    GtkWidget* widget;  // the control itself
    GtkWidget* outer;   // what sits in the dialog's layout (a scrolled window around a list)
    GtkListStore* store;
    bool in_menu;  // a drop-down's list closed on a choice not yet told of
};

struct ui_native_dialog {
    GtkWidget* window;
    GtkWidget* layout;
    GMainLoop* loop;
    double unit_x, unit_y;  // pixels per dialog unit
    bool shown_enabled;
    ui_native_control controls[k_ui_max_controls];
};

// GTK on the X11 backend, started once; false with no display.
bool ui_gtk_ready();

// The GTK window of one of our dialogs, for what is shown over it.
GtkWindow* ui_gtk_window(window_handle window);

typedef ui_native_scope ui_gtk_scope;

// Builds the widgets of a control in the dialog's layout.
void ui_build_control(ui_dialog_record* dialog, ui_control_record* control);
