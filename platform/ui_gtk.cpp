// platform/ui over GTK 3: the dialogs' windows, their modal loops, the pump,
// and the keys and close box that the system's dialogs handle for themselves. The
// records are ui_records.cpp's; the controls' widgets are in ui_gtk_widgets.cpp.
#include "platform/ui_gtk_internal.h"
#include "platform/window_internal.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <exception>

namespace {

bool g_gtk_started;
// The first exception caught while g_gtk_depth was above zero, waiting for ui_rethrow_pending.
std::exception_ptr g_pending;

// The pixels of a dialog unit in the desktop's font: a quarter of the average
// character width, an eighth of the line height, as the system measures them.
void measure_units(ui_dialog_record* d)
{
    PangoLayout* layout = gtk_widget_create_pango_layout(d->native->window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    if (width <= 0 || height <= 0) width = 312, height = 16;
    d->native->unit_x = (width / 52.0) / 4.0;
    d->native->unit_y = height / 8.0;
}

// The theme's controls are roomier than the template's; this keeps them within
// the places the template gives, and the look otherwise the theme's own.
void install_compact_style()
{
    static bool installed;
    if (installed) return;
    installed = true;
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
                                    ".ui-dialog button, .ui-dialog entry, .ui-dialog combobox button {"
                                    " min-height: 0; padding-top: 0; padding-bottom: 0; }"
                                    ".ui-dialog button { padding-left: 4px; padding-right: 4px; }"
                                    ".ui-dialog check { margin: 0; }"
                                    ".ui-dialog frame > label { margin: 0; }"
                                    ".ui-dialog scrollbar slider { min-height: 12px; }",
                                    -1, nullptr);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    // A click in a scroll bar's trough moves it one page, as the system's do,
    // rather than putting the slider under the pointer.
    g_object_set(gtk_settings_get_default(), "gtk-primary-button-warps-slider", FALSE, nullptr);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    ui_close_request(static_cast<ui_dialog_record*>(data));
    return TRUE;  // the procedure decides; the window stays until ui_destroy
}

gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer data)
{
    ui_dialog_record* d = static_cast<ui_dialog_record*>(data);
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
    switch (event->keyval) {
    case GDK_KEY_Escape: ui_send_command(d, ui_id_cancel); return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: {
        // A focused push button takes Return itself, as the system's do.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
        if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
        ui_send_command(d, ui_default_button_id(d));
        return TRUE;
    }
    default: return FALSE;
    }
}

// Makes the dialog's window, its layout and every control; the handle is then
// the window's X11 id.
bool build_window(ui_dialog_record* d)
{
    install_compact_style();
    ui_native_dialog* n = d->native;
    const ui_dialog_template* t = d->tmpl;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    n->window = window;
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "ui-dialog");
    gtk_window_set_title(GTK_WINDOW(window), t->title ? t->title : "");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_deletable(GTK_WINDOW(window), (t->style & ui_dialog_system_menu) ? TRUE : FALSE);
    measure_units(d);

    GtkWindow* owner = ui_gtk_window(d->owner);
    if (owner) gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    if (d->modal) gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (t->style & ui_dialog_centred)
        gtk_window_set_position(GTK_WINDOW(window), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);

    // A layout, not a fixed container: it asks for the template's size alone, so
    // a drop-down with a long entry cannot widen the dialog.
    GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
    n->layout = layout;
    gtk_container_add(GTK_CONTAINER(window), layout);
    const int width = static_cast<int>(t->width * n->unit_x + 0.5);
    const int height = static_cast<int>(t->height * n->unit_y + 0.5);
    gtk_widget_set_size_request(layout, width, height);
    gtk_layout_set_size(GTK_LAYOUT(layout), static_cast<guint>(width), static_cast<guint>(height));
    // A window without a size of its own can stay black under a bare X server.
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);

    for (int i = 0; i < d->control_count; ++i) {
        d->controls[i].native = &n->controls[i];
        ui_build_control(d, &d->controls[i]);
    }

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), d);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), d);
    gtk_widget_show_all(layout);
    gtk_widget_realize(window);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;
    d->handle = static_cast<ui_dialog>(gdk_x11_window_get_xid(gdk_window));

    // A foreign owner (the window given on the command line) keeps us above it.
    if (d->owner && !owner && !(d->owner & (k_own_window_tag | k_ui_headless_tag))) {
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
        gdk_x11_display_error_trap_push(gdk_window_get_display(gdk_window));
        XSetTransientForHint(x, static_cast<Window>(d->handle), static_cast<Window>(d->owner));
        gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk_window));
    }
    return true;
}

// Gives the widgets the values the procedure set while the window was hidden; the
// first focus of a list can select a row on its own.
void reassert_selections(ui_dialog_record* d)
{
    ++d->quiet;
    for (int i = 0; i < d->control_count; ++i) {
        ui_control_record& c = d->controls[i];
        if (c.kind == ui_list_box || c.kind == ui_dropdown_list || c.kind == ui_dropdown_combo)
            ui_native_show_selection(&c);
    }
    --d->quiet;
}

void release_native(ui_dialog_record* d)
{
    for (int i = 0; i < d->control_count; ++i) d->controls[i].native = nullptr;
    delete d->native;
    d->native = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the other GTK files

bool ui_gtk_ready()
{
    // -1 means not yet tried. The outcome is kept either way, so a failed start is not attempted
    // again.
    static int state = -1;
    if (state < 0) {
        // Must precede gtk_init_check to have effect. Dialog handles are X11 window ids, so
        // another backend could not supply them.
        gdk_set_allowed_backends("x11");
        state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
        g_gtk_started = state == 1;
    }
    return state == 1;
}

GtkWindow* ui_gtk_window(window_handle window)
{
    ui_dialog_record* d = ui_record_of(window);
    return d && d->native && d->native->window && !d->gone ? GTK_WINDOW(d->native->window) : nullptr;
}

// ---------------------------------------------------------------------------
// What the records ask of the platform

bool ui_native_ready() { return ui_gtk_ready(); }

bool ui_native_build(ui_dialog_record* d)
{
    d->native = new ui_native_dialog{};
    d->native->shown_enabled = true;
    if (build_window(d)) return true;
    if (d->native->window) gtk_widget_destroy(d->native->window);
    release_native(d);
    return false;
}

void ui_native_destroy(ui_dialog_record* d)
{
    if (ui_native_dialog* n = d->native) {
        if (n->loop && g_main_loop_is_running(n->loop)) g_main_loop_quit(n->loop);
        if (n->window) {
            GtkWidget* window = n->window;
            n->window = nullptr;
            gtk_widget_destroy(window);
        }
        // A modal loop still running keeps its own reference; only ours goes.
        release_native(d);
    }
    // The enabled state the window seam kept for it goes with it.
    window_state_forget(d->handle);
}

void ui_native_show(ui_dialog_record* d)
{
    gtk_widget_show(d->native->window);
    gtk_window_present(GTK_WINDOW(d->native->window));
    reassert_selections(d);
}

void ui_native_run_modal(ui_dialog_record* d)
{
    const ui_dialog handle = d->handle;
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    d->native->loop = loop;
    {
        ui_gtk_scope scope;
        g_main_loop_run(loop);
    }
    g_main_loop_unref(loop);
    if ((d = ui_record_of(handle)) && d->native) d->native->loop = nullptr;
}

void ui_native_end_modal(ui_dialog_record* d)
{
    GMainLoop* loop = d->native->loop;
    if (loop && g_main_loop_is_running(loop)) g_main_loop_quit(loop);
}

void ui_native_owner_back(window_handle owner)
{
    if (GtkWindow* w = ui_gtk_window(owner)) gtk_window_present(w);
}

void ui_native_pump()
{
    // Never the first to start GTK: a saver run has no dialogs.
    if (!g_gtk_started) return;
    ui_gtk_scope scope;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void ui_native_sync_enabled()
{
    ui_dialog_record* records = ui_records();
    for (int i = 0; i < k_ui_max_dialogs; ++i) {
        ui_dialog_record& d = records[i];
        if (!d.handle || d.gone || !d.native || !d.native->layout) continue;
        const bool enabled = window_is_enabled(d.handle);
        if (enabled == d.native->shown_enabled) continue;
        d.native->shown_enabled = enabled;
        gtk_widget_set_sensitive(d.native->layout, enabled ? TRUE : FALSE);
    }
}

void ui_native_park(std::exception_ptr exception)
{
    if (!g_pending) g_pending = exception;
}

void ui_native_rethrow()
{
    if (!g_pending) return;
    std::exception_ptr pending = g_pending;
    g_pending = nullptr;
    std::rethrow_exception(pending);
}
