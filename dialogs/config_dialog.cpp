// The configuration dialog's procedure: opening, every command, closing.
#include "dialogs/config_dialog.h"

#include "config/config_doc.h"
#include "config/config_file.h"
#include "config/fluid_style.h"
#include "config/text_util.h"
#include "diagnostics/console_log.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/help_file.h"
#include "host/corvane.h"
#include "host/windows.h"
#include "platform/os.h"
#include "render/decoded_image.h"
#include "render/picture.h"
#include "resources/resources.h"

#include <cstdio>
#include <cstring>

namespace {

// Longest row shown whole, in characters. It equals two parts of k_row_part plus the three dots,
// 20 + 3 + 20 = 43, so a shortened row is as long as the longest uncut one. Change the two
// constants together.
constexpr std::size_t k_row_cut = 43;
constexpr std::size_t k_row_part = 20;
// Detail is stored as a multiple of this step: dropdown position p is saved as (p + 1) * 15000, so
// positions 0 to 3 give 15000 to 60000. detail_position turns the number back and has the same
// limits written out, so both must change together.
constexpr int k_detail_step = 15000;

const char* const k_detail_labels[] = {"Low Detail(Older Computers)", "Medium Detail", "High Detail",
                                       "Maximum Detail(Newer Computers)"};
// The order must match k_sort_keywords: the position in the dropdown is the index into both
// arrays.
const char* const k_sort_labels[] = {"No Sorting", "Shuffle Pictures", "Sort Per Filename", "Sort Per Folder"};
const char* const k_sort_keywords[] = {"none", "randomize", "filename", "folder"};
const char* const k_start_labels[] = {"First Picture", "Random Picture", "Resume Picture"};
// Parallel to k_start_labels. The last keyword doubles as the catch-all of keyword_position, so a
// stored value such as "7" is shown as "Resume Picture".
const char* const k_start_keywords[] = {"first", "random", "-1"};

struct tooltip {
    int32_t id;
    const char* text;
};

const tooltip k_tooltips[] = {
    {config_id_sort, "Controls the order that Wavelume displays your pictures."},
    {config_id_start, "Controls the first picture Wavelume displays."},
    {config_id_caption, "A Caption. Try using $time$, $picdate$, $longname$, $mode$, $shortname$."},
    {config_id_detail, "Customize the saver to the speed of your computer."},
    {config_id_interactive, "Interact with your photos by using your mouse."},
    {config_id_cancel, "Ignore any changes you have made to the configuation."},
    {config_id_ok, "Accept your current changes."},
    {config_id_styles, "A list of all the styles Wavelume will display as the screensaver progresses."},
    {config_id_pictures, "A list of all the pictures Wavelume will display."},
    {config_id_add_album, "Wavelume will search a folder for picture files."},
    {config_id_add_picture, "Choose an individual picture you would like Wavelume to display."},
    {config_id_remove_picture, "Removes a picture or directory from the list."},
    {config_id_add_style, "Add more ways that Wavelume can display your pictures."},
    {config_id_edit_style, "Change a style in place."},
    {config_id_remove_style, "Remove a style option from the list."},
};

// Takes the array by reference, so a plain pointer does not compile instead of giving a wrong
// count. The result is an int because positions are ints, with -1 for none.
template <typename T, std::size_t N>
constexpr int count_of(const T (&)[N])
{
    return static_cast<int>(N);
}

// The cast is unchecked: it holds only while the host's application object is a cls_corvane.
cls_corvane* application() { return static_cast<cls_corvane*>(g_host->application); }
config_doc* document() { return application()->config; }

// ---------------------------------------------------------------------------
// Rows and entries. The lists skip entries with empty text, so a row is the
// row-th entry that is shown, not always the entry of that number.

void picture_key(char* out, std::size_t size, int n) { std::snprintf(out, size, "xml.files.path[%d]", n); }
// The callers' 64-byte buffers are ample: 17 characters before the number, at most 11 for an int
// and 6 after it make 34, plus the terminator.
void style_name_key(char* out, std::size_t size, int n) { std::snprintf(out, size, "xml.fluids.fluid[%d].name", n); }

// Lets entry_of_row and row_of_entry serve both lists; the key made must be that of the text whose
// emptiness hides the row.
typedef void (*key_maker)(char* out, std::size_t size, int n);

// The entry shown in `row`; -1 when there is none.
int entry_of_row(const char* count_key, key_maker key, int row)
{
    config_doc* doc = document();
    const int count = doc->get_int(count_key);
    char path[64], text[k_config_text_size];
    for (int n = 0, shown = 0; n < count; ++n) {
        key(path, sizeof path, n);
        if (!doc->get_text(path, text, sizeof text)[0]) continue;
        // With the entries "a", "", "c", row 1 gives entry 2: "a" uses up row 0 and the empty
        // entry is skipped before the counter moves. A negative row matches nothing and ends in
        // -1.
        if (shown++ == row) return n;
    }
    return -1;
}

// The row that shows entry n (its own row, or where it would be when empty).
int row_of_entry(key_maker key, int n)
{
    config_doc* doc = document();
    char path[64], text[k_config_text_size];
    int row = 0;
    // Counts the shown entries before n, the reverse of entry_of_row: with "a", "", "c", entry 2
    // gives row 1. For n of 0 or below the loop does not run and the row is 0.
    for (int i = 0; i < n; ++i) {
        key(path, sizeof path, i);
        if (doc->get_text(path, text, sizeof text)[0]) ++row;
    }
    return row;
}

void message(ui_dialog dialog, const char* text, const char* title, uint32_t flags)
{
    window_message_box(dialog, text, title, flags);
}

// ---------------------------------------------------------------------------
// Opening

void show_banner(ui_dialog dialog)
{
    // A banner that cannot be decoded is not an error; the dialog opens without it.
    decoded_image* banner = decode_png_memory(banner_picture, banner_picture_size);
    if (!banner) return;
    if (banner->pixels[0])
        ui_set_picture(dialog, config_id_banner, banner->width, banner->height, banner->components,
                       banner->width * banner->components, banner->pixels[0]);
    // Reached with or without pixels, so the decoded picture is released on both paths.
    free_picture(banner);
}

void fill_dropdown(ui_dialog dialog, int32_t id, const char* const* labels, int count, int selection)
{
    // Emptied first, so filling it again does not double the labels.
    ui_list_reset(dialog, id);
    for (int i = 0; i < count; ++i) ui_list_add(dialog, id, labels[i]);
    ui_list_select(dialog, id, selection);
}

// Maps any stored number to one of the four labels, each limit belonging to the lower one: 30000
// is position 1, 30001 is position 2, and anything above 45000 is position 3. A value between the
// steps shows as the next higher level and stays as it is in the document until the user picks
// another.
int detail_position(int detail)
{
    if (detail <= 15000) return 0;
    if (detail <= 30000) return 1;
    if (detail <= 45000) return 2;
    return 3;
}

int keyword_position(const char* value, const char* const* keywords, int count)
{
    // The last keyword is not compared, since falling out of the loop gives its position anyway.
    // Case does not matter: "Shuffle" is unknown and gives the last entry, while "RANDOMIZE" gives
    // position 1 of the sort keywords.
    for (int i = 0; i < count - 1; ++i)
        if (text_equal_nocase(value, keywords[i])) return i;
    return count - 1;  // anything else is the last entry
}

// The words of a save that failed: where, and the system's reason.
void save_error_text(const cls_corvane* app, char* text, std::size_t size)
{
    char reason[256];
    // Reads the system's last error, so this function has to be called right after the failed
    // save, before another system call can replace the reason. An empty reason drops the ": " as
    // well.
    os_last_error_text(reason, sizeof reason);
    std::snprintf(text, size, "Wavelume could not save its settings to %s%s%s", app->config_path, reason[0] ? ": " : "",
                  reason);
}

void open_dialog(ui_dialog dialog)
{
    for (const tooltip& t : k_tooltips) ui_add_tooltip(dialog, t.id, t.text);
    show_banner(dialog);

    cls_corvane* app = application();
    config_doc* doc = app->config;
    if (doc->get_int("xml.settings.used_before") == 0) {
        // Marked and saved at once, not at OK, so the welcome does not come back after a first
        // visit that ends with Cancel.
        doc->set_int("xml.settings.used_before", 1);
        if (config_save(doc, app->config_path)) {
            message(dialog, "Welcome to Wavelume.\nTo begin add pictures from your local photo albums.", "Welcome",
                    mb_ok);
        } else {
            // Nothing can be kept, so every start would be a first one: say why,
            // instead of a welcome each time.
            char text[k_max_path + 512];
            save_error_text(app, text, sizeof text);
            // The size given to strncat is the room left after the present text, less one byte for
            // the terminator that it adds itself.
            std::strncat(text, ".\nUntil it can, nothing you change here is kept.", sizeof text - std::strlen(text) - 1);
            message(dialog, text, "Save Error", mb_icon_error);
        }
    }
    // Has to come before the user can add or edit a style, as both add_style and edit_style work
    // from the stock_styles table.
    fill_stock_styles();

    // One buffer serves the caption and both keywords; each text is used up before the next
    // get_text writes over it.
    char text[k_config_text_size];
    fill_dropdown(dialog, config_id_detail, k_detail_labels, count_of(k_detail_labels),
                  detail_position(doc->get_int("xml.settings.detail")));
    ui_set_text(dialog, config_id_caption, doc->get_text("xml.settings.text", text, sizeof text));
    fill_dropdown(dialog, config_id_sort, k_sort_labels, count_of(k_sort_labels),
                  keyword_position(doc->get_text("xml.settings.sort", text, sizeof text), k_sort_keywords,
                                   count_of(k_sort_keywords)));
    fill_dropdown(dialog, config_id_start, k_start_labels, count_of(k_start_labels),
                  keyword_position(doc->get_text("xml.settings.start", text, sizeof text), k_start_keywords,
                                   count_of(k_start_keywords)));
    // The -1 leaves the list without a selection, so Remove does nothing and Edit asks for a
    // choice until a row is picked.
    fill_picture_list(dialog, -1);
    fill_style_list(dialog, -1);
}

// ---------------------------------------------------------------------------
// Pictures

void append_picture(const char* path, void*)
{
    config_doc* doc = document();
    char key[64];
    picture_key(key, sizeof key, doc->get_int("xml.files.child_num"));
    doc->set_text(key, path);
}

void select_last_picture(ui_dialog dialog)
{
    // The new entry is the last one, but its row can be lower than its number when empty entries
    // precede it, so the number goes through row_of_entry.
    const int last = document()->get_int("xml.files.child_num") - 1;
    fill_picture_list(dialog, row_of_entry(picture_key, last));
}

void add_pictures(ui_dialog dialog)
{
    if (!ui_choose_files(dialog, "Pictures (jpg)", "*.jpg", append_picture, nullptr)) return;
    select_last_picture(dialog);
}

void add_album(ui_dialog dialog)
{
    char folder[k_max_path];
    if (!ui_choose_folder(dialog, "Please select a folder that has pictures", folder, sizeof folder)) return;
    append_picture(folder, nullptr);
    select_last_picture(dialog);
}

void remove_picture(ui_dialog dialog)
{
    const int row = ui_list_selection(dialog, config_id_pictures);
    if (row < 0) return;
    // The selected row is translated to an entry number, since empty entries shift the two apart.
    // The shortened text of the row could not identify the path.
    const int n = entry_of_row("xml.files.child_num", picture_key, row);
    if (n < 0) return;
    char key[64];
    picture_key(key, sizeof key, n);
    document()->set_text(key, nullptr);
    // The selection moves to the row above, so pressing Remove again goes on up the list; from row
    // 0 it stays at 0.
    fill_picture_list(dialog, row > 0 ? row - 1 : 0);
}

// ---------------------------------------------------------------------------
// Styles

void add_style(ui_dialog dialog)
{
    const std::intptr_t chosen = run_dialog(dialog, k_style_chooser_dialog_id);
    // The dialog's result is an index into stock_styles, and a result outside the table means
    // nothing was chosen. The test has to come before the table is used.
    if (chosen < 0 || chosen >= k_stock_styles) return;
    config_doc* doc = document();
    // Writing at the present count appends the style, which is why adding one row at the end below
    // keeps the list in step without a refill.
    write_style(doc, doc->get_int("xml.fluids.child_num"), stock_styles[chosen]);
    // A style without a name is no row, as in a list filled from the document.
    if (stock_styles[chosen].name[0]) ui_list_add(dialog, config_id_styles, stock_styles[chosen].name);
}

void edit_style(ui_dialog dialog)
{
    const int row = ui_list_selection(dialog, config_id_styles);
    // No selection and a row without an entry both become -1, so one message covers the two.
    const int n = row < 0 ? -1 : entry_of_row("xml.fluids.child_num", style_name_key, row);
    if (n < 0) {
        message(dialog, "You must select the style you want to edit!", "No Selection", mb_icon_warning);
        return;
    }
    config_doc* doc = document();
    // The last slot of stock_styles is the working copy for the editor. run_dialog passes no style
    // along; what is written back is this slot as the dialog leaves it.
    fluid_style& working = stock_styles[k_stock_styles - 1];
    working = read_style(doc, n, style_editor_form);
    // Only a result of 1 reaches the document. Any other result leaves the entry untouched, as the
    // edits were made to the copy.
    if (run_dialog(dialog, k_style_editor_dialog_id) != 1) return;
    write_style(doc, n, working);
    // Refilled because the name may have changed; the same row is selected again.
    fill_style_list(dialog, row);
}

void remove_style(ui_dialog dialog)
{
    const int row = ui_list_selection(dialog, config_id_styles);
    if (row < 0) return;
    config_doc* doc = document();
    const int count = doc->get_int("xml.fluids.child_num");
    // Counts entries in the document, not rows, and refuses before anything is changed.
    if (count <= 1) {
        message(dialog, "You must have at least one style", "Can't Remove Last Style", mb_icon_warning);
        return;
    }
    const int n = entry_of_row("xml.fluids.child_num", style_name_key, row);
    if (n < 0 || n >= count) return;
    char key[64];
    // Names the whole style, without the ".name" that style_name_key adds, so the removal is not
    // limited to the name.
    std::snprintf(key, sizeof key, "xml.fluids.fluid[%d]", n);
    doc->set_text(key, nullptr);
    fill_style_list(dialog, row > 0 ? row - 1 : 0);
}

// ---------------------------------------------------------------------------
// Settings

// False when the caption as typed cannot be stored: the settings file has no
// way to hold a "<" in a text.
bool store_caption(ui_dialog dialog)
{
    char text[k_config_text_size];
    ui_get_text(dialog, config_id_caption, text, sizeof text);
    // Leaves before set_text, so the document keeps the last caption that could be stored. While
    // the user types, command ignores this result; ok calls again and acts on it.
    if (std::strchr(text, '<')) return false;
    return document()->set_text("xml.settings.text", text);
}

void store_choice(ui_dialog dialog, int32_t id)
{
    const int position = ui_list_selection(dialog, id);
    // Nothing selected: the stored setting is kept.
    if (position < 0) return;
    config_doc* doc = document();
    switch (id) {
    // Position 2 is stored as 45000, which detail_position reads back as 2.
    case config_id_detail: doc->set_int("xml.settings.detail", (position + 1) * k_detail_step); break;
    case config_id_sort:
        // The position indexes the keyword array, so it is checked against that array's own
        // length.
        if (position < count_of(k_sort_keywords)) doc->set_text("xml.settings.sort", k_sort_keywords[position]);
        break;
    case config_id_start:
        if (position < count_of(k_start_keywords)) doc->set_text("xml.settings.start", k_start_keywords[position]);
        break;
    default: break;
    }
}

// The pictures beside the dialog, with the settings as they stand, unsaved ones
// included.
void start_interactive()
{
    host_settings* h = g_host;
    // One interactive window at a time; a second press changes nothing.
    if (h->main_window) return;
    create_interactive_window();
    // main_window tells whether the creation worked; without a window no device objects are made.
    if (h->main_window) h->application->create_device_objects();
}

void ok(ui_dialog dialog)
{
    // The caption is read from its field once more and checked before the save, so a refused one
    // stops OK before the file is written.
    if (!store_caption(dialog)) {
        // Saving the rest would quietly keep the old caption in its place.
        message(dialog, "The caption cannot be saved with a \"<\" in it. Please remove it and press OK again.",
                "Caption Not Saved", mb_icon_error);
        return;
    }
    // The other settings are already in the document, put there as each was changed; OK has only
    // to write the document to the file.
    cls_corvane* app = application();
    if (!config_save(app->config, app->config_path)) {
        // Closing now would throw the user's changes away without a word; the
        // dialog stays, so they can free the disk or the folder and press OK again.
        char text[k_max_path + 400];
        save_error_text(app, text, sizeof text);
        message(dialog, text, "Save Error", mb_icon_error);
        return;
    }
    ui_destroy(dialog);
}

// Dispatches by control. Changes go into the document at once, and the lists are brought up to
// date by the handlers themselves.
void command(ui_dialog dialog, uint32_t id, uint32_t code)
{
    switch (id) {
    case config_id_add_picture: add_pictures(dialog); break;
    case config_id_add_album: add_album(dialog); break;
    case config_id_remove_picture: remove_picture(dialog); break;
    case config_id_add_style: add_style(dialog); break;
    case config_id_edit_style: edit_style(dialog); break;
    case config_id_remove_style: remove_style(dialog); break;
    // Runs for whatever notification the field sends, since storing the same text again does no
    // harm.
    case config_id_caption: store_caption(dialog); break;
    case config_id_detail:
    case config_id_sort:
    case config_id_start:
        // A dropdown also sends notifications that are not a new choice, such as opening or
        // gaining focus; these are ignored.
        if (code == ui_cbn_selchange) store_choice(dialog, static_cast<int32_t>(id));
        break;
    case config_id_help: open_help_file(dialog); break;
    case config_id_interactive: start_interactive(); break;
    case config_id_ok: ok(dialog); break;
    // Closes without config_save, so the file keeps what it held.
    case config_id_cancel: ui_destroy(dialog); break;
    default: break;
    }
}

// The clean-up hangs on the destroy message, so OK, Cancel, close and quit need only call
// ui_destroy.
void destroyed(ui_dialog)
{
    log_info("got a destroy message");
    host_settings* h = g_host;
    if (h->parent_window) window_enable(h->parent_window, true);
    h->settings_dialog = 0;
    // The interactive window is the dialog's and goes with it.
    if (h->main_window) window_destroy(h->main_window);
}

}  // namespace

// Characters are UTF-8 sequences where the path is UTF-8, as names on Linux are,
// else single bytes (a system code page's); a cut never splits one.
static bool utf8_continuation(unsigned char c) { return (c & 0xC0u) == 0x80u; }

static bool is_utf8(const char* text)
{
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p;) {
        // Continuation bytes to follow this lead byte: 0xC3 wants 1, 0xE2 wants 2, 0xF0 wants 3. A
        // continuation byte in lead position, such as 0x80, gives -1 and the text counts as single
        // bytes.
        const int more = *p < 0x80 ? 0 : (*p & 0xE0u) == 0xC0u ? 1 : (*p & 0xF0u) == 0xE0u ? 2 : (*p & 0xF8u) == 0xF0u ? 3 : -1;
        if (more < 0) return false;
        ++p;
        // A sequence cut short by the end of the text fails here, because the terminating zero is
        // not a continuation byte; the loop cannot run past it.
        for (int i = 0; i < more; ++i, ++p)
            if (!utf8_continuation(*p)) return false;
    }
    return true;
}

// Shortens by characters, not bytes: a path of 43 characters is shown whole, one of 44 becomes its
// first 20, "..." and its last 20.
void picture_row_text(const char* path, char* out, std::size_t size)
{
    const std::size_t length = std::strlen(path);
    const bool utf8 = is_utf8(path);
    std::size_t characters = 0;
    // In UTF-8 a character is counted at its lead byte, so "é" with its two bytes counts once;
    // otherwise each byte counts.
    for (std::size_t i = 0; i < length; ++i)
        if (!utf8 || !utf8_continuation(static_cast<unsigned char>(path[i]))) ++characters;
    if (characters <= k_row_cut) {
        std::snprintf(out, size, "%s", path);
        return;
    }
    // The bytes of the first and of the last k_row_part characters.
    std::size_t head = 0;
    // Steps over a lead byte, then over its continuation bytes: 20 characters of two bytes each
    // give a head of 40. More than 43 characters are certain here, so head and tail cannot meet.
    for (std::size_t n = 0; n < k_row_part; ++n) {
        ++head;
        while (utf8 && head < length && utf8_continuation(static_cast<unsigned char>(path[head]))) ++head;
    }
    std::size_t tail = length;
    // The same walk from the end: back over the continuation bytes until tail stands on a lead
    // byte.
    for (std::size_t n = 0; n < k_row_part; ++n) {
        --tail;
        while (utf8 && tail > 0 && utf8_continuation(static_cast<unsigned char>(path[tail]))) --tail;
    }
    // The precision of "%.*s" counts bytes and must be an int, which is why head was worked out in
    // bytes and is cast.
    std::snprintf(out, size, "%.*s...%s", static_cast<int>(head), path, path + tail);
}

void fill_picture_list(ui_dialog dialog, int selection)
{
    ui_list_reset(dialog, config_id_pictures);
    config_doc* doc = document();
    const int count = doc->get_int("xml.files.child_num");
    char key[64], path[k_config_text_size], row[k_config_text_size];
    for (int n = 0; n < count; ++n) {
        picture_key(key, sizeof key, n);
        // Must skip just what entry_of_row and row_of_entry skip; otherwise a selected row would
        // lead to the wrong entry.
        if (!doc->get_text(key, path, sizeof path)[0]) continue;
        picture_row_text(path, row, sizeof row);
        ui_list_add(dialog, config_id_pictures, row);
    }
    if (selection >= 0) ui_list_select(dialog, config_id_pictures, selection);
}

void fill_style_list(ui_dialog dialog, int selection)
{
    ui_list_reset(dialog, config_id_styles);
    config_doc* doc = document();
    const int count = doc->get_int("xml.fluids.child_num");
    char key[64], name[k_config_text_size];
    for (int n = 0; n < count; ++n) {
        style_name_key(key, sizeof key, n);
        // Hides styles without a name by the rule that entry_of_row applies with style_name_key.
        if (!doc->get_text(key, name, sizeof name)[0]) continue;
        ui_list_add(dialog, config_id_styles, name);
    }
    if (selection >= 0) ui_list_select(dialog, config_id_styles, selection);
}

// Returns 1 for the messages handled here and 0 for the rest. The parameter hides the helper
// function message in this scope.
std::intptr_t config_dialog_procedure(ui_dialog dialog, uint32_t message, std::uintptr_t wparam, std::intptr_t)
{
    switch (message) {
    case ui_msg_init: open_dialog(dialog); return 1;
    case ui_msg_command: command(dialog, ui_command_id(wparam), ui_command_code(wparam)); return 1;
    // Closing the window acts like Cancel: no save.
    case ui_msg_close:
        log_info("got a close message");
        ui_destroy(dialog);
        return 1;
    case ui_msg_quit:
        log_info("got a quit message");
        ui_destroy(dialog);
        return 1;
    case ui_msg_destroy: destroyed(dialog); return 1;
    default: return 0;
    }
}
