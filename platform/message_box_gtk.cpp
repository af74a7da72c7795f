#include "platform/message_box_gtk.h"

#include "platform/os.h"
#include "platform/ui_gtk_internal.h"

#include <gtk/gtk.h>

int message_box_gtk(window_handle owner, const char* text, const char* caption, uint32_t flags)
{
    if (!ui_gtk_ready()) return 0;
    // A box without an icon flag shows none.
    GtkMessageType type = GTK_MESSAGE_OTHER;
    const char* icon = nullptr;
    switch (flags & 0xF0u) {
    case mb_icon_error: type = GTK_MESSAGE_ERROR, icon = "dialog-error-symbolic"; break;
    case mb_icon_warning: type = GTK_MESSAGE_WARNING, icon = "dialog-warning-symbolic"; break;
    case mb_icon_question: type = GTK_MESSAGE_QUESTION, icon = "dialog-question-symbolic"; break;
    case mb_icon_information: type = GTK_MESSAGE_INFO, icon = "dialog-information-symbolic"; break;
    default: break;
    }
    const uint32_t buttons = flags & 0x0Fu;
    GtkButtonsType shown = GTK_BUTTONS_OK;
    if (buttons == mb_yes_no) shown = GTK_BUTTONS_YES_NO;
    else if (buttons == mb_ok_cancel) shown = GTK_BUTTONS_OK_CANCEL;
    // Owned by one of our dialogs, the box stays over it and the dialog waits.
    GtkWindow* parent = ui_gtk_window(owner);
    const bool owner_enabled = parent && window_is_enabled(owner);
    if (owner_enabled) {
        window_enable(owner, false);
        ui_sync_enabled();
    }
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, shown, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    if (icon) {
        // GTK 3 boxes show no icon of their own any more; the system's boxes do.
        GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), image);
        G_GNUC_END_IGNORE_DEPRECATIONS
        gtk_widget_show(image);
    }
    if (!parent) gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    // A request to end the process (SIGTERM) closes the box as its safe answer,
    // so the run can end; nobody may be there to answer it.
    struct termination_watch {
        GtkWidget* box;
        bool fired;
    } watch{dialog, false};
    const guint source = g_timeout_add(
        50,
        [](gpointer data) -> gboolean {
            termination_watch* w = static_cast<termination_watch*>(data);
            if (!os_termination_requested()) return G_SOURCE_CONTINUE;
            w->fired = true;
            gtk_dialog_response(GTK_DIALOG(w->box), GTK_RESPONSE_DELETE_EVENT);
            return G_SOURCE_REMOVE;
        },
        &watch);
    gint response;
    {
        ui_gtk_scope scope;
        response = gtk_dialog_run(GTK_DIALOG(dialog));
        if (!watch.fired) g_source_remove(source);
        gtk_widget_destroy(dialog);
        while (gtk_events_pending()) gtk_main_iteration();
    }
    if (owner_enabled) {
        window_enable(owner, true);
        ui_sync_enabled();
    }
    if (buttons == mb_yes_no) return response == GTK_RESPONSE_YES ? id_yes : id_no;
    if (buttons == mb_ok_cancel) return response == GTK_RESPONSE_OK ? id_ok : id_cancel;
    return id_ok;
}
