#include "platform/message_box_gtk.h"

#include <gtk/gtk.h>

static bool gtk_ready()
{
    static int state = -1;
    if (state < 0) state = gtk_init_check(nullptr, nullptr) ? 1 : 0;
    return state == 1;
}

int message_box_gtk(window_handle, const char* text, const char* caption, uint32_t flags)
{
    if (!gtk_ready()) return 0;
    GtkMessageType type = GTK_MESSAGE_INFO;
    switch (flags & 0xF0u) {
    case mb_icon_error: type = GTK_MESSAGE_ERROR; break;
    case mb_icon_warning: type = GTK_MESSAGE_WARNING; break;
    case mb_icon_question: type = GTK_MESSAGE_QUESTION; break;
    default: break;
    }
    const bool yes_no = (flags & 0x0Fu) == mb_yes_no;
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type,
                                               yes_no ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text);
    gtk_window_set_title(GTK_WINDOW(dialog), caption);
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    const gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    while (gtk_events_pending()) gtk_main_iteration();
    if (yes_no) return response == GTK_RESPONSE_YES ? id_yes : id_no;
    return id_ok;
}
