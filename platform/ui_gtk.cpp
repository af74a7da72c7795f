// platform/ui over GTK 3: the dialog records, making and ending dialogs, modal
// runs, the pump, and the keys and close box that the system's dialogs handle for
// themselves. The controls' widgets are in ui_gtk_widgets.cpp.
#include "platform/ui_gtk_internal.h"
#include "platform/window_internal.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

// Fixed table of dialog records, in which a zero handle marks a free slot. A record moves from
// live to destroying to gone, and is cleared for reuse only once no ui_call is still running on
// it. Code that has let a procedure run must therefore look the dialog up again by handle, not
// trust its old pointer.
ui_dialog_record g_dialogs[k_ui_max_dialogs];
bool g_headless;
uint32_t g_next_headless;
ui_modal_driver g_modal_driver;
void* g_modal_context;
// Set only once GTK has started successfully; ui_pump reads it so that pumping alone never opens a
// display.
bool g_gtk_started;
// Number of GTK loops now on the stack, counted by ui_gtk_scope. Above zero, an exception from a
// dialog procedure would have to unwind through GTK's C frames, so ui_call holds it back.
int g_gtk_depth;
// The first exception caught while g_gtk_depth was above zero, waiting for ui_rethrow_pending.
std::exception_ptr g_pending;

void clear_record(ui_dialog_record* d)
{
    // Resets only the controls in use, so this has to run before control_count is zeroed below.
    for (int i = 0; i < d->control_count; ++i) {
        ui_control_record& c = d->controls[i];
        c = ui_control_record{};
    }
    d->handle = 0;
    d->tmpl = nullptr;
    d->procedure = nullptr;
    d->owner = 0;
    d->modal = d->ended = d->destroying = d->gone = false;
    d->result = 0;
    d->busy = d->quiet = 0;
    d->shown_enabled = true;
    d->control_count = 0;
    d->window = d->layout = nullptr;
    d->loop = nullptr;
}

ui_dialog_record* free_record()
{
    for (ui_dialog_record& d : g_dialogs)
        if (!d.handle) return &d;
    return nullptr;
}

ui_dialog_record* record_of(ui_dialog dialog)
{
    if (!dialog) return nullptr;
    for (ui_dialog_record& d : g_dialogs)
        if (d.handle == dialog) return &d;
    return nullptr;
}

// The pixels of a dialog unit in the desktop's font: a quarter of the average
// character width, an eighth of the line height, as the system measures them.
void measure_units(ui_dialog_record* d)
{
    PangoLayout* layout = gtk_widget_create_pango_layout(d->window, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    int width = 0, height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    g_object_unref(layout);
    // If the text cannot be measured, 312 pixels over 52 letters gives a 6-pixel average, so a
    // unit is 1.5 pixels across; a height of 16 makes it 2 pixels down.
    if (width <= 0 || height <= 0) width = 312, height = 16;
    d->unit_x = (width / 52.0) / 4.0;
    d->unit_y = height / 8.0;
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
    // The provider applies to the whole screen, so once is enough for every dialog; the ui-dialog
    // class that build_window puts on its window keeps the rules off other windows. The screen
    // holds its own reference, which is why ours can be dropped.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

int32_t default_button_id(const ui_dialog_record* d)
{
    for (int i = 0; i < d->control_count; ++i)
        if (d->controls[i].kind == ui_default_button) return d->controls[i].id;
    return ui_id_ok;
}

void send_command(ui_dialog_record* d, int32_t id)
{
    // Input for a dialog that is disabled, ended or being destroyed is dropped here, for real keys
    // and ui_user_* calls alike. The id need not belong to a control: Escape sends ui_id_cancel
    // even when the template has no such button.
    if (!ui_takes_input(d)) return;
    ui_call(d, ui_msg_command, ui_make_wparam(static_cast<uint32_t>(id), ui_bn_clicked), 0);
}

void close_request(ui_dialog_record* d)
{
    if (!ui_takes_input(d)) return;
    // The procedure may destroy the dialog while handling the close, and the record may then be
    // cleared. The handle is saved first and looked up again before the cancel command is sent.
    const ui_dialog handle = d->handle;
    if (ui_call(d, ui_msg_close, 0, 0)) return;
    if (ui_dialog_record* still = ui_find(handle)) send_command(still, ui_id_cancel);
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    close_request(static_cast<ui_dialog_record*>(data));
    return TRUE;  // the procedure decides; the window stays until ui_destroy
}

gboolean on_key(GtkWidget* window, GdkEventKey* event, gpointer data)
{
    ui_dialog_record* d = static_cast<ui_dialog_record*>(data);
    // This handler runs before the window passes the key to the focused widget, so FALSE lets that
    // widget have it. Control and Alt combinations are left to GTK.
    if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return FALSE;
    switch (event->keyval) {
    case GDK_KEY_Escape: send_command(d, ui_id_cancel); return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter: {
        // A focused push button takes Return itself, as the system's do.
        GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
        // Check boxes are GTK buttons too, but derive from the toggle button; excluding those
        // makes Return on a check box press the default button.
        if (focus && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
        send_command(d, default_button_id(d));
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
    const ui_dialog_template* t = d->tmpl;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    d->window = window;
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "ui-dialog");
    gtk_window_set_title(GTK_WINDOW(window), t->title ? t->title : "");
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_deletable(GTK_WINDOW(window), (t->style & ui_dialog_system_menu) ? TRUE : FALSE);
    // Needs d->window for its font, and must come before the layout and the controls are sized in
    // units.
    measure_units(d);

    // Null when the owner is not one of our dialogs with a window; a foreign X11 owner is dealt
    // with after the window is realized.
    GtkWindow* owner = ui_gtk_window(d->owner);
    if (owner) gtk_window_set_transient_for(GTK_WINDOW(window), owner);
    if (d->modal) gtk_window_set_modal(GTK_WINDOW(window), TRUE);
    if (t->style & ui_dialog_centred)
        gtk_window_set_position(GTK_WINDOW(window), owner ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);

    // A layout, not a fixed container: it asks for the template's size alone, so
    // a drop-down with a long entry cannot widen the dialog.
    GtkWidget* layout = gtk_layout_new(nullptr, nullptr);
    d->layout = layout;
    gtk_container_add(GTK_CONTAINER(window), layout);
    // Adding 0.5 rounds to the nearest pixel: 186 units at 1.75 pixels is 325.5, which becomes
    // 326.
    const int width = static_cast<int>(t->width * d->unit_x + 0.5);
    const int height = static_cast<int>(t->height * d->unit_y + 0.5);
    gtk_widget_set_size_request(layout, width, height);
    gtk_layout_set_size(GTK_LAYOUT(layout), static_cast<guint>(width), static_cast<guint>(height));
    // A window without a size of its own can stay black under a bare X server.
    gtk_window_set_default_size(GTK_WINDOW(window), width, height);

    for (int i = 0; i < d->control_count; ++i) ui_build_control(d, &d->controls[i]);

    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), d);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), d);
    // Shows the layout and its children but not the window itself, so the dialog stays hidden
    // until ui_show.
    gtk_widget_show_all(layout);
    // Realizing creates the X11 window without putting it on the screen, so its id can serve as
    // the handle before ui_msg_init is sent.
    gtk_widget_realize(window);
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return false;
    d->handle = static_cast<ui_dialog>(gdk_x11_window_get_xid(gdk_window));

    // A foreign owner (the window given on the command line) keeps us above it.
    if (d->owner && !owner && !(d->owner & (k_own_window_tag | k_ui_headless_tag))) {
        Display* x = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(gdk_window));
        // GDK's usual answer to an X error is to end the program; the trap discards any error from
        // this one request instead.
        gdk_x11_display_error_trap_push(gdk_window_get_display(gdk_window));
        XSetTransientForHint(x, static_cast<Window>(d->handle), static_cast<Window>(d->owner));
        gdk_x11_display_error_trap_pop_ignored(gdk_window_get_display(gdk_window));
    }
    return true;
}

ui_dialog_record* make_dialog(const ui_dialog_template* tmpl, ui_procedure procedure, window_handle owner,
                              bool modal)
{
    // A template with more controls than the record's fixed array holds is refused whole, not cut
    // short.
    if (!tmpl || !procedure || tmpl->control_count > k_ui_max_controls) return nullptr;
    if (!g_headless && !ui_gtk_ready()) return nullptr;
    ui_dialog_record* d = free_record();
    if (!d) return nullptr;
    clear_record(d);
    // Only the pointer is kept, and ui_get_title still reads through it later, so the template
    // must outlive the dialog.
    d->tmpl = tmpl;
    d->procedure = procedure;
    d->owner = owner;
    d->modal = modal;
    d->control_count = tmpl->control_count;
    for (int i = 0; i < tmpl->control_count; ++i) {
        const ui_control_template& ct = tmpl->controls[i];
        ui_control_record& c = d->controls[i];
        c.dialog = d;
        c.kind = ct.kind;
        c.id = ct.id;
        c.style = ct.style;
        c.x = ct.x, c.y = ct.y, c.width = ct.width, c.height = ct.height;
        c.enabled = true;
        c.text = ct.text ? ct.text : "";
        c.selection = -1;
        c.scroll = ui_scroll_info{0, 100, 0, 0};
    }
    if (g_headless) {
        // The first headless dialog gets 0x20000001. The mask keeps the counter in the low 28
        // bits, clear of the tag bit.
        d->handle = k_ui_headless_tag | (++g_next_headless & 0x0FFFFFFFu);
        return d;
    }
    // Taken before the window exists, so that the slot is not handed out twice.
    d->handle = k_ui_headless_tag;
    if (!build_window(d)) {
        // build_window can fail after making its window, so the window is destroyed before
        // clear_record forgets the pointer.
        if (d->window) gtk_widget_destroy(d->window);
        clear_record(d);
        return nullptr;
    }
    return d;
}

// Gives the widgets the values the procedure set while the window was hidden; the
// first focus of a list can select a row on its own.
void reassert_selections(ui_dialog_record* d)
{
    // While quiet is above zero ui_notify drops everything, so restoring a selection does not
    // reach the procedure as a user's change. It is a count so that such stretches can nest.
    ++d->quiet;
    for (int i = 0; i < d->control_count; ++i) {
        ui_control_record& c = d->controls[i];
        if (c.kind == ui_list_box || c.kind == ui_dropdown_list || c.kind == ui_dropdown_combo) ui_show_selection(&c);
    }
    --d->quiet;
}

// Frees the slot once the dialog is gone and no procedure call is still using it. Both ui_call and
// ui_destroy end here, so whichever finishes last does the clearing.
void finish(ui_dialog_record* d)
{
    if (d->gone && d->busy == 0) clear_record(d);
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the other files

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

// Finds live dialogs only. Once destruction has begun this returns null, which turns a nested
// ui_destroy or ui_send into a no-op.
ui_dialog_record* ui_find(ui_dialog dialog)
{
    ui_dialog_record* d = record_of(dialog);
    return d && !d->destroying && !d->gone ? d : nullptr;
}

ui_control_record* ui_find_control(ui_dialog dialog, int32_t id)
{
    // Uses record_of rather than ui_find so that controls stay readable while the procedure
    // handles ui_msg_destroy.
    ui_dialog_record* d = record_of(dialog);
    if (!d || d->gone || id == k_ui_no_id) return nullptr;
    for (int i = 0; i < d->control_count; ++i)
        if (d->controls[i].id == id) return &d->controls[i];
    return nullptr;
}

GtkWindow* ui_gtk_window(window_handle window)
{
    ui_dialog_record* d = record_of(window);
    return d && d->window && !d->gone ? GTK_WINDOW(d->window) : nullptr;
}

ui_gtk_scope::ui_gtk_scope() { ++g_gtk_depth; }
ui_gtk_scope::~ui_gtk_scope() { --g_gtk_depth; }

void ui_rethrow_pending()
{
    // Inside a nested loop the exception keeps waiting; the outermost ui_pump or ui_dialog_box
    // throws it once the depth is back to zero.
    if (g_gtk_depth > 0 || !g_pending) return;
    std::exception_ptr pending = g_pending;
    // Cleared before throwing, so the same exception is not raised a second time by a later call.
    g_pending = nullptr;
    std::rethrow_exception(pending);
}

// Runs the procedure with the record held by busy, so a ui_destroy from inside it cannot free the
// slot under the call. After it returns the record may already be cleared, so callers must not
// rely on d.
std::intptr_t ui_call(ui_dialog_record* d, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (!d->procedure || d->gone) return 0;
    ++d->busy;
    std::intptr_t result = 0;
    if (g_gtk_depth > 0) {
        try {
            result = d->procedure(d->handle, message, wparam, lparam);
        } catch (...) {
            // Only the first exception is kept; the message then counts as unhandled, with result
            // 0.
            if (!g_pending) g_pending = std::current_exception();
        }
    } else {
        try {
            result = d->procedure(d->handle, message, wparam, lparam);
        } catch (...) {
            // The hold is released before the exception goes on, or the slot of a destroyed dialog
            // would never become free.
            --d->busy;
            finish(d);
            throw;
        }
    }
    --d->busy;
    finish(d);
    return result;
}

bool ui_takes_input(const ui_dialog_record* d)
{
    // An ended modal dialog takes no more user input while it waits to be removed, although
    // ui_send still reaches it.
    return d && !d->destroying && !d->gone && !d->ended && window_is_enabled(d->handle);
}

void ui_notify(ui_control_record* c, uint32_t code)
{
    ui_dialog_record* d = c->dialog;
    if (d->quiet || !ui_takes_input(d) || !c->enabled) return;
    // An edit change (0x0300) from control 1001 arrives as wparam 0x030003E9.
    ui_call(d, ui_msg_command, ui_make_wparam(static_cast<uint32_t>(c->id), code), 0);
}

// ---------------------------------------------------------------------------
// Dialogs

bool ui_available() { return g_headless || ui_gtk_ready(); }

ui_dialog ui_create_dialog(const ui_dialog_template* tmpl, ui_procedure procedure, window_handle owner,
                           std::intptr_t param)
{
    ui_dialog_record* d = make_dialog(tmpl, procedure, owner, false);
    if (!d) return 0;
    const ui_dialog handle = d->handle;
    ui_call(d, ui_msg_init, 0, param);
    // The procedure may destroy the dialog during ui_msg_init; the caller then gets 0 rather than
    // a dead handle.
    return ui_find(handle) ? handle : 0;
}

void ui_show(ui_dialog dialog)
{
    ui_dialog_record* d = ui_find(dialog);
    // A headless dialog has no window, so showing it does nothing.
    if (!d || !d->window) return;
    ++d->quiet;
    gtk_widget_show(d->window);
    gtk_window_present(GTK_WINDOW(d->window));
    --d->quiet;
    reassert_selections(d);
}

bool ui_exists(ui_dialog dialog) { return ui_find(dialog) != nullptr; }

void ui_destroy(ui_dialog dialog)
{
    ui_dialog_record* d = ui_find(dialog);
    if (!d) return;
    // Set before the procedure hears of it, so a second ui_destroy from its handler finds nothing
    // to do.
    d->destroying = true;
    ++d->busy;
    if (d->procedure) d->procedure(d->handle, ui_msg_destroy, 0, 0);
    // Lets a ui_dialog_box waiting on this dialog return; finding no live record, it gives -1.
    if (d->loop && g_main_loop_is_running(d->loop)) g_main_loop_quit(d->loop);
    if (d->window) {
        ++d->quiet;
        GtkWidget* window = d->window;
        // Cleared first so that ui_gtk_window stops handing out a window that is being torn down.
        d->window = nullptr;
        gtk_widget_destroy(window);
        --d->quiet;
    }
    // The enabled state the window seam kept for it goes with it.
    window_state_forget(d->handle);
    d->gone = true;
    --d->busy;
    // When called from the dialog's own procedure, the outer ui_call still counts in busy, so the
    // slot is freed when that call returns.
    finish(d);
}

std::intptr_t ui_dialog_box(const ui_dialog_template* tmpl, ui_procedure procedure, ui_dialog owner,
                            std::intptr_t param)
{
    ui_dialog_record* d = make_dialog(tmpl, procedure, owner, true);
    if (!d) return -1;
    const ui_dialog handle = d->handle;
    // Remembered so that an owner already disabled, say by another modal dialog, is not enabled
    // when this one closes.
    const bool owner_enabled = owner && window_is_enabled(owner);
    if (owner) {
        window_enable(owner, false);
        // Greys the owner's widgets now instead of at the next pump.
        ui_sync_enabled();
    }
    ui_call(d, ui_msg_init, 0, param);
    // ui_msg_init may already have ended or destroyed the dialog; it is then never shown and no
    // loop is run.
    d = ui_find(handle);
    if (d && !d->ended) {
        if (g_headless) {
            if (g_modal_driver) g_modal_driver(handle, tmpl, g_modal_context);
        } else {
            ui_show(handle);
            d = ui_find(handle);
            if (d && !d->ended) {
                d->loop = g_main_loop_new(nullptr, FALSE);
                // A local copy, because the record and its loop field may be cleared while the
                // loop runs, and the reference must still be released.
                GMainLoop* loop = d->loop;
                {
                    ui_gtk_scope scope;
                    g_main_loop_run(loop);
                }
                g_main_loop_unref(loop);
                // record_of also finds a dialog in the middle of being destroyed, whose loop
                // pointer must be dropped as well.
                if ((d = record_of(handle))) d->loop = nullptr;
            }
        }
    }
    std::intptr_t result = -1;
    d = ui_find(handle);
    // Stays -1 if the dialog was destroyed, or left open by the headless driver, without
    // ui_end_dialog.
    if (d && d->ended) result = d->result;
    if (d) ui_destroy(handle);
    if (owner) {
        if (owner_enabled) window_enable(owner, true);
        ui_sync_enabled();
        if (GtkWindow* w = ui_gtk_window(owner)) gtk_window_present(w);
    }
    // Last, so that a held exception leaves only after the dialog is gone and the owner restored.
    ui_rethrow_pending();
    return result;
}

void ui_end_dialog(ui_dialog dialog, std::intptr_t result)
{
    // Only marks the dialog and stops its loop; ui_dialog_box does the removal. Modeless dialogs
    // are ignored, and a second call before removal replaces the result.
    ui_dialog_record* d = ui_find(dialog);
    if (!d || !d->modal) return;
    d->ended = true;
    d->result = result;
    if (d->loop && g_main_loop_is_running(d->loop)) g_main_loop_quit(d->loop);
}

void ui_pump()
{
    // Never the first to start GTK: a saver run has no dialogs.
    if (g_gtk_started) {
        // The scope closes before the rethrow below, which would otherwise see a nonzero depth and
        // hold the exception back.
        ui_gtk_scope scope;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    ui_sync_enabled();
    ui_rethrow_pending();
}

void ui_sync_enabled()
{
    for (ui_dialog_record& d : g_dialogs) {
        // Headless dialogs have no layout and are skipped.
        if (!d.handle || d.gone || !d.layout) continue;
        const bool enabled = window_is_enabled(d.handle);
        // GTK is touched only when the window seam's state differs from what was last shown, so
        // calling this on every frame costs little.
        if (enabled == d.shown_enabled) continue;
        d.shown_enabled = enabled;
        gtk_widget_set_sensitive(d.layout, enabled ? TRUE : FALSE);
    }
}

std::intptr_t ui_send(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    // Skips the ui_takes_input test, so the program can message a disabled dialog; an unknown or
    // dying one gives 0.
    ui_dialog_record* d = ui_find(dialog);
    return d ? ui_call(d, message, wparam, lparam) : 0;
}

void ui_get_title(ui_dialog dialog, char* out, std::size_t size)
{
    // With size 0 nothing is written; otherwise out ends up terminated, and empty for an unknown
    // dialog. A title of "Settings" with size 5 gives "Sett".
    if (!size) return;
    out[0] = 0;
    const ui_dialog_record* d = ui_find(dialog);
    if (d && d->tmpl->title) std::snprintf(out, size, "%s", d->tmpl->title);
}

// ---------------------------------------------------------------------------
// Test seam

void ui_set_headless(bool headless) { g_headless = headless; }
bool ui_headless() { return g_headless; }

void ui_set_modal_driver(ui_modal_driver driver, void* context)
{
    g_modal_driver = driver;
    g_modal_context = context;
}

void ui_user_close(ui_dialog dialog)
{
    // Takes the same path as the real close box, including the fall back to ui_id_cancel.
    if (ui_dialog_record* d = ui_find(dialog)) close_request(d);
}

void ui_user_escape(ui_dialog dialog)
{
    if (ui_dialog_record* d = ui_find(dialog)) send_command(d, ui_id_cancel);
}

void ui_user_return(ui_dialog dialog)
{
    // Goes straight to the default button; unlike on_key it does not consider which control has
    // the focus.
    if (ui_dialog_record* d = ui_find(dialog)) send_command(d, default_button_id(d));
}
