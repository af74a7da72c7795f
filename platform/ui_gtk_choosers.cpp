// The desktop's choosers for files, folders and colours over GTK, each modal over
// a dialog.
#include "platform/ui_gtk_internal.h"

#include <gtk/gtk.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace {

// The basic colours shown above the custom ones, eight to a row (0xRRGGBB). GTK
// drops its own palette once a program adds one, so these stand in for it.
const uint32_t k_basic_colours[] = {
    0xFF8080, 0xFFFF80, 0x80FF80, 0x00FF80, 0x80FFFF, 0x0080FF, 0xFF80C0, 0xFF80FF,
    0xFF0000, 0xFFFF00, 0x80FF00, 0x00FF40, 0x00FFFF, 0x0080C0, 0x8080C0, 0xFF00FF,
    0x804040, 0xFF8040, 0x00FF00, 0x008080, 0x004080, 0x8080FF, 0x800040, 0xFF0080,
    0x800000, 0xFF8000, 0x008000, 0x008040, 0x0000FF, 0x0000A0, 0x800080, 0x8000FF,
    0x400000, 0x804000, 0x004000, 0x004040, 0x000080, 0x000040, 0x400040, 0x400080,
    0x000000, 0x808000, 0x808040, 0x808080, 0x408080, 0xC0C0C0, 0x404040, 0xFFFFFF,
};
// Comes to 48, six rows of eight, and sizes both the converted array and the palette handed to
// GTK.
constexpr int k_basic_colour_count = sizeof k_basic_colours / sizeof k_basic_colours[0];

// The system matches file patterns without regard to case; GTK's patterns do not.
std::string caseless_pattern(const char* pattern)
{
    // Each letter becomes a set of its two cases and everything else is copied as it is, so
    // "*.jp2" turns into "*.[jJ][pP]2". An empty pattern gives an empty string.
    std::string out;
    for (const char* p = pattern; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (std::isalpha(c)) {
            out += '[';
            out += static_cast<char>(std::tolower(c));
            out += static_cast<char>(std::toupper(c));
            out += ']';
        } else {
            out += *p;
        }
    }
    return out;
}

// Runs a chooser over the owner, the owner disabled meanwhile as under any modal.
// The caller reads the answer and destroys the chooser.
gint run_over(GtkWidget* chooser, ui_dialog owner)
{
    // An owner with no GTK window here, such as none at all or a foreign one, leaves the chooser
    // without a parent; it still runs modal.
    if (GtkWindow* parent = ui_gtk_window(owner)) gtk_window_set_transient_for(GTK_WINDOW(chooser), parent);
    gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
    // Remembered so that an owner that was already disabled stays disabled afterwards; only what
    // is switched off here is switched back on.
    const bool owner_enabled = owner && window_is_enabled(owner);
    if (owner_enabled) {
        window_enable(owner, false);
        ui_sync_enabled();
    }
    gint response;
    {
        ui_gtk_scope scope;
        response = gtk_dialog_run(GTK_DIALOG(chooser));
        // Hidden but not destroyed, because the callers still read the chosen names or colour from
        // its widgets.
        gtk_widget_hide(chooser);
    }
    if (owner_enabled) window_enable(owner, true);
    ui_sync_enabled();
    return response;
}

// A file chooser starts in the current folder and leaves the desktop's list of
// recent files alone, as the program's choosers always have.
void prepare_file_chooser(GtkFileChooser* files)
{
    // This setting belongs to the whole process, not to one chooser, and it stays off after the
    // chooser closes.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    gtk_file_chooser_set_local_only(files, TRUE);
    // GLib hands over a newly allocated string, freed once the chooser has been given it.
    gchar* here = g_get_current_dir();
    gtk_file_chooser_set_current_folder(files, here);
    g_free(here);
    gtk_window_set_default_size(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(files))), 760, 520);
}

// Call it only after the answer has been read, since the chooser is gone afterwards. Running the
// pending events lets its window leave the screen before the caller goes on.
void settle(GtkWidget* chooser)
{
    ui_gtk_scope scope;
    gtk_widget_destroy(chooser);
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

}  // namespace

bool ui_native_choose_files(ui_dialog owner, const char* filter_name, const char* pattern, ui_file_sink each,
                            void* context)
{
    GtkWidget* chooser = gtk_file_chooser_dialog_new("Open", nullptr, GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
                                                     GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(files, TRUE);
    prepare_file_chooser(files);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, filter_name);
    gtk_file_filter_add_pattern(filter, caseless_pattern(pattern).c_str());
    gtk_file_chooser_add_filter(files, filter);

    // Stays null on cancel, so the loop below runs zero times and the result is false.
    GSList* names = nullptr;
    if (run_over(chooser, owner) == GTK_RESPONSE_ACCEPT) names = gtk_file_chooser_get_filenames(files);
    settle(chooser);
    bool any = false;
    for (GSList* n = names; n; n = n->next) {
        // The names are copies that outlive the chooser, so the sink runs with its window already
        // gone. Each string is freed after the loop; a sink that needs one for longer must copy
        // it.
        each(static_cast<const char*>(n->data), context);
        any = true;
    }
    g_slist_free_full(names, g_free);
    return any;
}

bool ui_native_choose_folder(ui_dialog owner, const char* title, char* out, std::size_t size)
{
    GtkWidget* chooser = gtk_file_chooser_dialog_new(title, nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                     "_Cancel", GTK_RESPONSE_CANCEL, "_Select", GTK_RESPONSE_ACCEPT,
                                                     nullptr);
    GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_create_folders(files, FALSE);
    prepare_file_chooser(files);
    bool chosen = false;
    if (run_over(chooser, owner) == GTK_RESPONSE_ACCEPT) {
        char* name = gtk_file_chooser_get_filename(files);
        if (name && size) {
            // snprintf returns the length the whole path needs, without the terminator: with a
            // size of 260, a path of 259 bytes fits and one of 260 is refused.
            chosen = std::snprintf(out, size, "%s", name) < static_cast<int>(size);
            if (!chosen) out[0] = 0;  // a cut path would name another folder
        }
        g_free(name);
    }
    settle(chooser);
    return chosen;
}

bool ui_native_choose_colour(ui_dialog owner, uint32_t* colour, uint32_t* custom_colours)
{
    GtkWidget* chooser = gtk_color_chooser_dialog_new("Color", nullptr);
    GtkColorChooser* colours = GTK_COLOR_CHOOSER(chooser);
    gtk_color_chooser_set_use_alpha(colours, FALSE);
    GdkRGBA basic[k_basic_colour_count];
    // The table holds red in the top byte: 0xFF8040 gives red 1.0, green 128/255 and blue 64/255.
    for (int i = 0; i < k_basic_colour_count; ++i)
        basic[i] = GdkRGBA{((k_basic_colours[i] >> 16) & 0xFF) / 255.0, ((k_basic_colours[i] >> 8) & 0xFF) / 255.0,
                           (k_basic_colours[i] & 0xFF) / 255.0, 1.0};
    gtk_color_chooser_add_palette(colours, GTK_ORIENTATION_HORIZONTAL, 8, k_basic_colour_count, basic);
    GdkRGBA custom[k_ui_custom_colours];
    // The caller's colours have red in the low byte, the reverse of the table above, so 0x0000FF
    // is pure red here.
    for (int i = 0; i < k_ui_custom_colours; ++i)
        custom[i] = GdkRGBA{(custom_colours[i] & 0xFF) / 255.0, ((custom_colours[i] >> 8) & 0xFF) / 255.0,
                            ((custom_colours[i] >> 16) & 0xFF) / 255.0, 1.0};
    gtk_color_chooser_add_palette(colours, GTK_ORIENTATION_HORIZONTAL, 8, k_ui_custom_colours, custom);
    const GdkRGBA start{(*colour & 0xFF) / 255.0, ((*colour >> 8) & 0xFF) / 255.0, ((*colour >> 16) & 0xFF) / 255.0,
                        1.0};
    gtk_color_chooser_set_rgba(colours, &start);
    bool chosen = false;
    // The colour dialog's own accept button answers OK, unlike the file choosers, whose buttons
    // were given ACCEPT.
    if (run_over(chooser, owner) == GTK_RESPONSE_OK) {
        GdkRGBA rgba;
        gtk_color_chooser_get_rgba(colours, &rgba);
        // Clamps to 0 to 255 and rounds to nearest, so a byte that went in as 128/255 comes back
        // as 128. The result is packed with red lowest, as it was received; on cancel the caller's
        // colour is left untouched.
        auto byte = [](double v) { return static_cast<uint32_t>(v <= 0 ? 0 : v >= 1 ? 255 : v * 255.0 + 0.5); };
        *colour = byte(rgba.red) | (byte(rgba.green) << 8) | (byte(rgba.blue) << 16);
        chosen = true;
    }
    settle(chooser);
    return chosen;
}
