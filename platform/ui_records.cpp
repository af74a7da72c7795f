// platform/ui on every platform: the dialog records, making and ending dialogs,
// modal runs, headless mode, the keys and close box that the system's dialogs
// handle for themselves, and the choosers' drivers and custom colours. The
// windows themselves are the platform's (ui_gtk*.cpp, ui_win32*.cpp).
#include "platform/ui_records.h"

#include <cstdio>

namespace {

// Keeps dialogs in a fixed table of slots and routes messages to their procedures. Creation fills
// a slot from its template, builds a native window unless headless, and sends ui_msg_init through
// ui_call. A procedure may end or destroy its own dialog while it runs, so code that calls one
// looks the record up again by handle before using it. Destruction marks a record gone, and the
// slot is cleared once its busy count is back to zero. Modal runs disable the owner, wait for
// ui_end_dialog, then read the result and destroy the dialog.
ui_dialog_record g_dialogs[k_ui_max_dialogs];
bool g_headless;
uint32_t g_next_headless;
ui_modal_driver g_modal_driver;
void* g_modal_context;
// Counts nested ui_native_scope objects. Above zero, ui_call parks exceptions instead of letting
// them out, and ui_rethrow_pending does nothing.
int g_native_depth;

ui_files_driver g_files_driver;
void* g_files_context;
ui_folder_driver g_folder_driver;
void* g_folder_context;
ui_colour_driver g_colour_driver;
void* g_colour_context;

// Newest first; remember_custom pushes new colours in at index 0 and the last one drops off.
uint32_t g_custom_colours[k_ui_custom_colours] = {
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
    0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF,
};

// Resets the controls first, because the loop needs control_count before it is zeroed. Setting
// handle to 0 is what makes the slot free again.
void clear_record(ui_dialog_record* d)
{
    for (int i = 0; i < d->control_count; ++i) d->controls[i] = ui_control_record{};
    d->handle = 0;
    d->tmpl = nullptr;
    d->procedure = nullptr;
    d->owner = 0;
    d->modal = d->ended = d->destroying = d->gone = false;
    d->result = 0;
    d->busy = d->quiet = 0;
    d->control_count = 0;
    d->native = nullptr;
}

ui_dialog_record* free_record()
{
    for (ui_dialog_record& d : g_dialogs)
        if (!d.handle) return &d;
    return nullptr;
}

// Returns null, before any slot is touched, for a missing template or procedure, more controls
// than the record's array holds, a platform that is not ready, or a full table. Sending
// ui_msg_init is left to the callers.
ui_dialog_record* make_dialog(const ui_dialog_template* tmpl, ui_procedure procedure, window_handle owner,
                              bool modal)
{
    if (!tmpl || !procedure || tmpl->control_count > k_ui_max_controls) return nullptr;
    if (!g_headless && !ui_native_ready()) return nullptr;
    ui_dialog_record* d = free_record();
    if (!d) return nullptr;
    clear_record(d);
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
        // The counter is incremented before use and cut to 28 bits, so the first headless dialog
        // gets the tag with 1 in its low bits.
        d->handle = k_ui_headless_tag | (++g_next_headless & 0x0FFFFFFFu);
        return d;
    }
    // Taken before the window exists, so that the slot is not handed out twice.
    d->handle = k_ui_headless_tag;
    // Quiet while the widgets are filled, so that notices raised by setting their first values are
    // dropped by ui_notify.
    ++d->quiet;
    const bool built = ui_native_build(d);
    --d->quiet;
    if (!built) {
        clear_record(d);
        return nullptr;
    }
    return d;
}

// Clears the record only after the outermost call has unwound. If a procedure destroys its dialog
// while handling a command, busy goes 1, 2, 1 and the record survives; when ui_call brings it to
// 0, the slot is freed.
void finish(ui_dialog_record* d)
{
    if (d->gone && d->busy == 0) clear_record(d);
}

// A colour already in the list keeps its place, so picking it again pushes nothing out.
void remember_custom(uint32_t colour)
{
    for (uint32_t c : g_custom_colours)
        if (c == colour) return;
    // Runs from the end down so that each entry is copied before it is overwritten.
    for (int i = k_ui_custom_colours - 1; i > 0; --i) g_custom_colours[i] = g_custom_colours[i - 1];
    g_custom_colours[0] = colour;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the platforms' files

ui_dialog_record* ui_records() { return g_dialogs; }

ui_dialog_record* ui_record_of(ui_dialog dialog)
{
    // Free slots have handle 0, so without this test a zero handle would match one of them.
    if (!dialog) return nullptr;
    for (ui_dialog_record& d : g_dialogs)
        if (d.handle == dialog) return &d;
    return nullptr;
}

ui_dialog_record* ui_find(ui_dialog dialog)
{
    ui_dialog_record* d = ui_record_of(dialog);
    return d && !d->destroying && !d->gone ? d : nullptr;
}

// Looks through ui_record_of rather than ui_find, so a procedure can still read its controls while
// it handles ui_msg_destroy. Controls with k_ui_no_id cannot be found, and the first of several
// equal ids wins.
ui_control_record* ui_find_control(ui_dialog dialog, int32_t id)
{
    ui_dialog_record* d = ui_record_of(dialog);
    if (!d || d->gone || id == k_ui_no_id) return nullptr;
    for (int i = 0; i < d->control_count; ++i)
        if (d->controls[i].id == id) return &d->controls[i];
    return nullptr;
}

ui_native_scope::ui_native_scope() { ++g_native_depth; }
ui_native_scope::~ui_native_scope() { --g_native_depth; }
bool ui_in_native_scope() { return g_native_depth > 0; }

void ui_rethrow_pending()
{
    if (g_native_depth == 0) ui_native_rethrow();
}

// Holds busy during the call so the record outlives a procedure that destroys its own dialog. A
// parked exception yields a result of 0; outside any native scope the exception passes to the
// caller, after busy is restored and a gone record is cleared.
std::intptr_t ui_call(ui_dialog_record* d, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    if (!d->procedure || d->gone) return 0;
    ++d->busy;
    std::intptr_t result = 0;
    if (g_native_depth > 0) {
        try {
            result = d->procedure(d->handle, message, wparam, lparam);
        } catch (...) {
            ui_native_park(std::current_exception());
        }
    } else {
        try {
            result = d->procedure(d->handle, message, wparam, lparam);
        } catch (...) {
            --d->busy;
            finish(d);
            throw;
        }
    }
    --d->busy;
    finish(d);
    return result;
}

// An ended modal dialog takes no more input, even though its record lives on until ui_dialog_box
// destroys it.
bool ui_takes_input(const ui_dialog_record* d)
{
    return d && !d->destroying && !d->gone && !d->ended && window_is_enabled(d->handle);
}

void ui_notify(ui_control_record* c, uint32_t code)
{
    ui_dialog_record* d = c->dialog;
    if (d->quiet || !ui_takes_input(d) || !c->enabled) return;
    ui_call(d, ui_msg_command, ui_make_wparam(static_cast<uint32_t>(c->id), code), 0);
}

int32_t ui_default_button_id(const ui_dialog_record* d)
{
    for (int i = 0; i < d->control_count; ++i)
        if (d->controls[i].kind == ui_default_button) return d->controls[i].id;
    return ui_id_ok;
}

void ui_send_command(ui_dialog_record* d, int32_t id)
{
    if (!ui_takes_input(d)) return;
    ui_call(d, ui_msg_command, ui_make_wparam(static_cast<uint32_t>(id), ui_bn_clicked), 0);
}

// A nonzero answer to ui_msg_close means the procedure dealt with it; on zero the dialog gets
// ui_id_cancel as a command. The handle is copied first because the procedure may have destroyed
// the dialog, and ui_send_command drops the cancel if it has been ended.
void ui_close_request(ui_dialog_record* d)
{
    if (!ui_takes_input(d)) return;
    const ui_dialog handle = d->handle;
    if (ui_call(d, ui_msg_close, 0, 0)) return;
    if (ui_dialog_record* still = ui_find(handle)) ui_send_command(still, ui_id_cancel);
}

void ui_sync_enabled() { ui_native_sync_enabled(); }

// ---------------------------------------------------------------------------
// Dialogs

bool ui_available() { return g_headless || ui_native_ready(); }

// Returns 0 when the dialog cannot be made, and also when the procedure destroys it during
// ui_msg_init.
ui_dialog ui_create_dialog(const ui_dialog_template* tmpl, ui_procedure procedure, window_handle owner,
                           std::intptr_t param)
{
    ui_dialog_record* d = make_dialog(tmpl, procedure, owner, false);
    if (!d) return 0;
    const ui_dialog handle = d->handle;
    ui_call(d, ui_msg_init, 0, param);
    return ui_find(handle) ? handle : 0;
}

void ui_show(ui_dialog dialog)
{
    ui_dialog_record* d = ui_find(dialog);
    // Headless dialogs have no native part, so showing them does nothing.
    if (!d || !d->native) return;
    ++d->quiet;
    ui_native_show(d);
    // Uses ui_record_of, since a dialog being destroyed must still get its quiet count back; if
    // the record was cleared meanwhile, the count was reset with it.
    if ((d = ui_record_of(dialog))) --d->quiet;
}

bool ui_exists(ui_dialog dialog) { return ui_find(dialog) != nullptr; }

// From the moment destroying is set, ui_find no longer returns the dialog, so a second ui_destroy
// from within ui_msg_destroy does nothing and ui_exists is already false. The handle stays valid
// for ui_record_of until the record is cleared.
void ui_destroy(ui_dialog dialog)
{
    ui_dialog_record* d = ui_find(dialog);
    if (!d) return;
    d->destroying = true;
    ++d->busy;
    if (d->procedure) d->procedure(d->handle, ui_msg_destroy, 0, 0);
    ++d->quiet;
    ui_native_destroy(d);
    --d->quiet;
    d->gone = true;
    --d->busy;
    finish(d);
}

// Returns the value given to ui_end_dialog, or -1 if the dialog could not be made, was destroyed
// early, or the run stopped without it being ended.
std::intptr_t ui_dialog_box(const ui_dialog_template* tmpl, ui_procedure procedure, ui_dialog owner,
                            std::intptr_t param)
{
    ui_dialog_record* d = make_dialog(tmpl, procedure, owner, true);
    if (!d) return -1;
    const ui_dialog handle = d->handle;
    // Remembered so that an owner that was already disabled, for instance by another modal run, is
    // not enabled at the end.
    const bool owner_enabled = owner && window_is_enabled(owner);
    if (owner) {
        window_enable(owner, false);
        ui_sync_enabled();
    }
    ui_call(d, ui_msg_init, 0, param);
    d = ui_find(handle);
    // A procedure may call ui_end_dialog during ui_msg_init; the dialog is then never shown and
    // its result is returned directly.
    if (d && !d->ended) {
        if (g_headless) {
            if (g_modal_driver) g_modal_driver(handle, tmpl, g_modal_context);
        } else {
            ui_show(handle);
            d = ui_find(handle);
            if (d && !d->ended) ui_native_run_modal(d);
        }
    }
    std::intptr_t result = -1;
    d = ui_find(handle);
    // Read before ui_destroy, which can clear the record.
    if (d && d->ended) result = d->result;
    if (d) ui_destroy(handle);
    if (owner) {
        if (owner_enabled) window_enable(owner, true);
        ui_sync_enabled();
        if (!g_headless) ui_native_owner_back(owner);
    }
    // Comes last, so that a parked exception leaves only after the dialog is destroyed and the
    // owner restored.
    ui_rethrow_pending();
    return result;
}

// Only marks the dialog and stores the result; ui_dialog_box does the destroying. Modeless dialogs
// are ignored, and a second call before the run finishes replaces the result.
void ui_end_dialog(ui_dialog dialog, std::intptr_t result)
{
    ui_dialog_record* d = ui_find(dialog);
    if (!d || !d->modal) return;
    d->ended = true;
    d->result = result;
    if (d->native) ui_native_end_modal(d);
}

void ui_pump()
{
    ui_native_pump();
    ui_sync_enabled();
    ui_rethrow_pending();
}

std::intptr_t ui_send(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t lparam)
{
    ui_dialog_record* d = ui_find(dialog);
    return d ? ui_call(d, message, wparam, lparam) : 0;
}

// Gives an empty string for an unknown dialog or one without a title, and cuts a long title to
// fit: "Open" with size 4 becomes "Ope".
void ui_get_title(ui_dialog dialog, char* out, std::size_t size)
{
    if (!size) return;
    out[0] = 0;
    const ui_dialog_record* d = ui_find(dialog);
    if (d && d->tmpl->title) std::snprintf(out, size, "%s", d->tmpl->title);
}

// ---------------------------------------------------------------------------
// Choosers

bool ui_choose_files(ui_dialog owner, const char* filter_name, const char* pattern, ui_file_sink each, void* context)
{
    // Headless with no driver set counts as nothing chosen.
    if (g_headless) return g_files_driver && g_files_driver(filter_name, pattern, each, context, g_files_context);
    return ui_native_ready() && ui_native_choose_files(owner, filter_name, pattern, each, context);
}

bool ui_choose_folder(ui_dialog owner, const char* title, char* out, std::size_t size)
{
    if (g_headless) return g_folder_driver && g_folder_driver(title, out, size, g_folder_context);
    return ui_native_ready() && ui_native_choose_folder(owner, title, out, size);
}

// Works on a copy, so *colour is unchanged when the chooser is cancelled or unavailable. The top
// byte is dropped on success: 0xFF112233 is stored as 0x00112233.
bool ui_choose_colour(ui_dialog owner, uint32_t* colour)
{
    uint32_t chosen = *colour;
    if (g_headless) {
        if (!g_colour_driver || !g_colour_driver(&chosen, g_custom_colours, g_colour_context)) return false;
    } else if (!ui_native_ready() || !ui_native_choose_colour(owner, &chosen, g_custom_colours)) {
        return false;
    }
    *colour = chosen & 0x00FFFFFFu;
    remember_custom(*colour);
    return true;
}

uint32_t* ui_custom_colours() { return g_custom_colours; }

// ---------------------------------------------------------------------------
// Test seam

void ui_set_headless(bool headless) { g_headless = headless; }
bool ui_headless() { return g_headless; }

void ui_set_modal_driver(ui_modal_driver driver, void* context)
{
    g_modal_driver = driver;
    g_modal_context = context;
}

void ui_set_files_driver(ui_files_driver driver, void* context)
{
    g_files_driver = driver;
    g_files_context = context;
}

void ui_set_folder_driver(ui_folder_driver driver, void* context)
{
    g_folder_driver = driver;
    g_folder_context = context;
}

void ui_set_colour_driver(ui_colour_driver driver, void* context)
{
    g_colour_driver = driver;
    g_colour_context = context;
}

void ui_user_close(ui_dialog dialog)
{
    if (ui_dialog_record* d = ui_find(dialog)) ui_close_request(d);
}

// Sends the cancel command straight away, without the ui_msg_close that ui_user_close sends first.
void ui_user_escape(ui_dialog dialog)
{
    if (ui_dialog_record* d = ui_find(dialog)) ui_send_command(d, ui_id_cancel);
}

void ui_user_return(ui_dialog dialog)
{
    if (ui_dialog_record* d = ui_find(dialog)) ui_send_command(d, ui_default_button_id(d));
}
