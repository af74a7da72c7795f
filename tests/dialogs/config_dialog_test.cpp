// The configuration dialog driven on the headless seam: what opening, each command
// and closing do to the document, the file and the host.
#include "dialogs/config_dialog.h"

#include "config/fluid_style.h"
#include "dialogs/style_chooser.h"
#include "dialogs/style_editor.h"
#include "platform/os.h"
#include "tests/dialogs/dialog_fixture.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The system's words for why a save to `path` fails ("Is a directory" on Linux
// when a folder stands there).
std::string why_a_save_to(const std::string& path)
{
    // Makes a real write of one byte to learn the system's message, and asks for the text straight
    // after, before another call can replace the error. It gives an empty string if the write
    // succeeds, and then leaves that file behind, so it is for paths known to be blocked.
    char reason[256] = "";
    if (!os_write_file_atomic(path.c_str(), "x", 1)) os_last_error_text(reason, sizeof reason);
    return reason;
}

// A used configuration with three pictures and two styles.
const char k_used[] =
    "<xml><files><path>/p/a.jpg</path><path>/p/b.jpg</path><path>/p/c.jpg</path></files>"
    "<settings><detail>20000</detail><sort>FOLDER</sort><start>5</start><text>Hi $time$</text>"
    "<used_before>1</used_before></settings><fluids>"
    "<fluid><name>One</name><imagewarp>soup</imagewarp><border>reflect</border><diffusion>5.000000</diffusion>"
    "<viscosity>2.000000</viscosity><color>wheel</color><bgcolor>1.000000 2.000000 3.000000</bgcolor><time>45</time>"
    "<gravity>0.012000</gravity><sprites><sprite>cross</sprite></sprites></fluid>"
    "<fluid><name>Two</name><imagewarp>none</imagewarp><border>vortex</border><diffusion>0.000000</diffusion>"
    "<viscosity>0.000000</viscosity><color>density</color><bgcolor>0.000000 0.000000 0.000000</bgcolor>"
    "<time>5</time><gravity>0.000000</gravity><sprites><sprite>flock</sprite></sprites></fluid>"
    "</fluids></xml>";

// Gives the tests their own group name; the document, the recorded boxes and the driving helpers
// come from the fixture.
class config_dialog : public dialog_fixture {};

// ---------------------------------------------------------------------------
// Opening

TEST_F(config_dialog, the_first_opening_saves_used_before_and_greets_once)
{
    // An empty text puts no file on disk, as the next line confirms, so this opening is a first
    // run.
    load("");
    ASSERT_FALSE(os_file_exists(config_file.c_str()));
    ASSERT_NE(open(), 0u);
    EXPECT_EQ(doc("xml.settings.used_before"), "1");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Welcome to Wavelume.\nTo begin add pictures from your local photo albums.");
    EXPECT_EQ(boxes[0].caption, "Welcome");
    EXPECT_EQ(boxes[0].flags, static_cast<uint32_t>(mb_ok));
    EXPECT_EQ(boxes[0].owner, dialog);
    // The bytes the first opening saved. They already hold the ready-made styles, and the second
    // opening is measured against them.
    const std::string first = read_bytes(config_file);
    EXPECT_NE(first.find("<used_before>1</used_before>"), std::string::npos);
    EXPECT_NE(first.find("<name>Shimmering Pool</name>"), std::string::npos);

    // Ends the dialog without OK or Cancel, so what the second load finds is the work of the first
    // opening alone.
    ui_destroy(dialog);
    boxes.clear();
    load("");  // the file now there
    open();
    EXPECT_TRUE(boxes.empty());
    // A later opening must neither greet again nor rewrite the file.
    EXPECT_EQ(read_bytes(config_file), first);
}

// Where nothing can be saved every start would be the first: the user hears why
// rather than a welcome each time.
TEST_F(config_dialog, a_first_opening_that_cannot_save_says_why_instead_of_welcome)
{
    load("");
    const std::string blocked = config_file + ".d";
    std::filesystem::create_directories(blocked + "/x");  // a folder where the file should go
    // Changed between loading and opening: the document is still that of a first run, and it is
    // the save that meets the folder.
    std::snprintf(app.config_path, sizeof app.config_path, "%s", blocked.c_str());
    // Found by trying the same kind of write on the same path, so the expected wording follows the
    // system and its language instead of being fixed here.
    const std::string reason = why_a_save_to(blocked);
    ASSERT_NE(open(), 0u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Save Error");
    EXPECT_EQ(boxes[0].text, "Wavelume could not save its settings to " + blocked + ": " + reason +
                                 ".\nUntil it can, nothing you change here is kept.");
    EXPECT_EQ(boxes[0].flags, static_cast<uint32_t>(mb_icon_error));
    // A failed first save is reported but does not close the dialog.
    EXPECT_TRUE(ui_exists(dialog));
}

TEST_F(config_dialog, opening_shows_the_document)
{
    load(k_used);
    open();
    // This document says it was used before, so no welcome appears.
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(rows(config_id_pictures), (std::vector<std::string>{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));
    EXPECT_EQ(rows(config_id_styles), (std::vector<std::string>{"One", "Two"}));
    // -1 means that no row is selected; the user has to pick one before Edit or Remove has
    // something to work on.
    EXPECT_EQ(ui_list_selection(dialog, config_id_pictures), -1);
    EXPECT_EQ(ui_list_selection(dialog, config_id_styles), -1);
    char text[256];
    ui_get_text(dialog, config_id_caption, text, sizeof text);
    EXPECT_STREQ(text, "Hi $time$");
    EXPECT_EQ(rows(config_id_detail), (std::vector<std::string>{"Low Detail(Older Computers)", "Medium Detail",
                                                                "High Detail", "Maximum Detail(Newer Computers)"}));
    EXPECT_EQ(rows(config_id_sort),
              (std::vector<std::string>{"No Sorting", "Shuffle Pictures", "Sort Per Filename", "Sort Per Folder"}));
    EXPECT_EQ(rows(config_id_start), (std::vector<std::string>{"First Picture", "Random Picture", "Resume Picture"}));

    // Every control the user meets explains itself, the texts as the program has them.
    int tips = 0;
    // Fifteen controls are asked in turn, and each tooltip that is not empty adds one. A count of
    // 15 therefore means that none of them lacks its text.
    for (int32_t id : {2, 3, 4, 5, 7, 9, 10, 11, 1001, 1003, 1004, 1005, 1006, 1007, 1008}) {
        ui_get_tooltip(dialog, id, text, sizeof text);
        tips += text[0] != 0;
    }
    EXPECT_EQ(tips, 15);
    ui_get_tooltip(dialog, config_id_cancel, text, sizeof text);
    EXPECT_STREQ(text, "Ignore any changes you have made to the configuation.");
    int32_t width = 0, height = 0;
    ui_get_picture_size(dialog, config_id_banner, &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 42);
    // The working style starts as the "Unnamed Style" of the ready-made ones.
    EXPECT_STREQ(stock_styles[7].name, "Unnamed Style");
}

TEST_F(config_dialog, drop_downs_select_by_the_stored_value_and_store_their_own)
{
    // Choosing the entry shown stores that entry's own value in place of the stored one.
    struct row {
        // shown is the row selected on opening for the stored value; chosen is what the document
        // holds after the user picks that same row.
        const char* key;
        const char* stored;
        int32_t control;
        int shown;
        const char* chosen;
    };
    // The pairs around a limit fix where detail changes row: 45000 is still the third, 45001
    // already the fourth. Sort and start words match in any letter case, an unknown sort counts as
    // folder, and a number as start means resuming.
    const row rows_[] = {
        {"detail", "0", config_id_detail, 0, "15000"},
        {"detail", "15000", config_id_detail, 0, "15000"},
        {"detail", "20000", config_id_detail, 1, "30000"},
        {"detail", "45000", config_id_detail, 2, "45000"},
        {"detail", "45001", config_id_detail, 3, "60000"},
        {"sort", "none", config_id_sort, 0, "none"},
        {"sort", "RandomIze", config_id_sort, 1, "randomize"},
        {"sort", "filename", config_id_sort, 2, "filename"},
        {"sort", "FOLDER", config_id_sort, 3, "folder"},
        {"sort", "anything", config_id_sort, 3, "folder"},
        {"start", "First", config_id_start, 0, "first"},
        {"start", "random", config_id_start, 1, "random"},
        {"start", "5", config_id_start, 2, "-1"},
    };
    for (const row& r : rows_) {
        std::string text = k_used;
        const std::string open_tag = std::string("<") + r.key + ">";
        // Finds the value between the opening tag and the next "<" and swaps it, so each case
        // differs from k_used in one setting. For detail, "20000" gives way to "45001", for
        // instance.
        const std::size_t at = text.find(open_tag) + open_tag.size();
        text.replace(at, text.find('<', at) - at, r.stored);
        load(text);
        open();
        const std::string key = std::string("xml.settings.") + r.key;
        EXPECT_EQ(ui_list_selection(dialog, r.control), r.shown) << r.key << " " << r.stored;
        // Opening must not tidy the stored value: 20000 stays 20000 although the row shown for it
        // stands for 30000.
        EXPECT_EQ(doc(key.c_str()), r.stored);
        // Picking the row that is already selected still counts as a choice and writes that row's
        // own value.
        ui_user_select(dialog, r.control, r.shown);
        EXPECT_EQ(doc(key.c_str()), r.chosen) << r.key << " " << r.stored;
        // Each case needs a dialog opened on its own document, so this one goes before the next
        // load.
        ui_destroy(dialog);
    }
    // Every entry stores its own value.
    load(k_used);
    open();
    const char* const details[] = {"15000", "30000", "45000", "60000"};
    const char* const sorts[] = {"none", "randomize", "filename", "folder"};
    const char* const starts[] = {"first", "random", "-1"};
    for (int i = 0; i < 4; ++i) {
        ui_user_select(dialog, config_id_detail, i);
        EXPECT_EQ(doc("xml.settings.detail"), details[i]);
        ui_user_select(dialog, config_id_sort, i);
        EXPECT_EQ(doc("xml.settings.sort"), sorts[i]);
    }
    // Start has three rows where the other two lists have four, hence a loop of its own.
    for (int i = 0; i < 3; ++i) {
        ui_user_select(dialog, config_id_start, i);
        EXPECT_EQ(doc("xml.settings.start"), starts[i]);
    }
}

TEST_F(config_dialog, the_caption_is_stored_as_it_is_typed)
{
    load(k_used);
    open();
    ui_user_type(dialog, config_id_caption, "$shortname$ on $picdate$");
    EXPECT_EQ(doc("xml.settings.text"), "$shortname$ on $picdate$");
    const std::string long_caption(300, 'x');
    // 300 characters typed, 255 stored: the rest is cut without a message.
    ui_user_type(dialog, config_id_caption, long_caption.c_str());
    EXPECT_EQ(doc("xml.settings.text"), std::string(255, 'x'));
}

// ---------------------------------------------------------------------------
// Pictures

struct chosen_files {
    // Carries data both ways: the test fills paths as the user's choice, and the driver writes
    // back the filter it was asked to show.
    std::vector<std::string> paths;
    std::string filter_name, pattern;
};

// Stands in for the system's file chooser, handing over each path through the callback in order.
// An empty list returns false, which is what a cancelled chooser does.
bool answer_files(const char* filter_name, const char* pattern, ui_file_sink each, void* sink_context, void* context)
{
    chosen_files* files = static_cast<chosen_files*>(context);
    files->filter_name = filter_name;
    files->pattern = pattern;
    for (const std::string& p : files->paths) each(p.c_str(), sink_context);
    return !files->paths.empty();
}

TEST_F(config_dialog, add_picture_appends_every_chosen_file_and_selects_the_last)
{
    load(k_used);
    open();
    chosen_files files{{"/new/x.jpg", "/new/y.jpg", "/new/z.jpg"}, "", ""};
    // The driver keeps a pointer to files, so the object must live until the last click that uses
    // it.
    ui_set_files_driver(answer_files, &files);
    ui_user_click(dialog, config_id_add_picture);
    EXPECT_EQ(files.filter_name, "Pictures (jpg)");
    EXPECT_EQ(files.pattern, "*.jpg");
    // Three pictures were there and three are added, so the new ones sit at indexes 3 to 5, in the
    // order they were chosen.
    EXPECT_EQ(doc("xml.files.child_num"), "6");
    EXPECT_EQ(doc("xml.files.path[3]"), "/new/x.jpg");
    EXPECT_EQ(doc("xml.files.path[5]"), "/new/z.jpg");
    EXPECT_EQ(rows(config_id_pictures).size(), 6u);
    EXPECT_EQ(ui_list_selection(dialog, config_id_pictures), 5);

    // A cancelled chooser changes nothing.
    files.paths.clear();
    ui_user_click(dialog, config_id_add_picture);
    EXPECT_EQ(doc("xml.files.child_num"), "6");
    EXPECT_EQ(ui_list_selection(dialog, config_id_pictures), 5);
}

// Records the title it was given and answers with a fixed folder; returning true means the user
// accepted.
bool answer_folder(const char* title, char* out, std::size_t size, void* context)
{
    *static_cast<std::string*>(context) = title;
    std::snprintf(out, size, "/albums/summer");
    return true;
}

TEST_F(config_dialog, add_album_appends_the_folder)
{
    load(k_used);
    open();
    std::string title;
    ui_set_folder_driver(answer_folder, &title);
    ui_user_click(dialog, config_id_add_album);
    EXPECT_EQ(title, "Please select a folder that has pictures");
    // The folder goes into the same list as single pictures and is stored as its own path, not as
    // the files inside it.
    EXPECT_EQ(doc("xml.files.path[3]"), "/albums/summer");
    EXPECT_EQ(ui_list_selection(dialog, config_id_pictures), 3);
}

TEST_F(config_dialog, long_paths_show_their_two_ends)
{
    struct row {
        std::string path, shown;
    };
    auto repeat = [](const char* piece, int times) {
        std::string text;
        for (int i = 0; i < times; ++i) text += piece;
        return text;
    };
    // Exactly 60 characters, so substr(40) is its last 20. The assertion guards the literal,
    // because the expected text depends on that length.
    const std::string sixty = "/home/someone/Pictures/2004/holiday-at-the-sea/IMG_00001.jpg";
    ASSERT_EQ(sixty.size(), 60u);
    const std::string forty_three(43, 'a');
    const std::string forty_four = std::string(20, 'b') + "xxxx" + std::string(20, 'c');
    // The rule under test: up to 43 characters are shown whole, and longer paths become the first
    // 20, three dots and the last 20, which is 43 again. The 44-character case loses the four x in
    // its middle.
    const row rows_[] = {
        {sixty, sixty.substr(0, 20) + "..." + sixty.substr(40)},
        {forty_three, forty_three},
        {forty_four, std::string(20, 'b') + "..." + std::string(20, 'c')},
        {"", ""},
        // Characters, not bytes: 43 two-byte letters stay whole, 44 are cut
        // between letters, and a name that is not UTF-8 counts its bytes.
        {repeat("\xC3\xA9", 43), repeat("\xC3\xA9", 43)},
        {repeat("\xC3\xA9", 20) + "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC" + repeat("\xF0\x9F\x93\xB7", 20),
         repeat("\xC3\xA9", 20) + "..." + repeat("\xF0\x9F\x93\xB7", 20)},
        {repeat("\xE9", 44), repeat("\xE9", 20) + "..." + repeat("\xE9", 20)},
    };
    for (const row& r : rows_) {
        // The longest expected result is 40 bytes of two-byte letters, 3 dots and 80 bytes of
        // four-byte ones, 123 in all, so 128 leaves room for the terminator.
        char shown[128];
        picture_row_text(r.path.c_str(), shown, sizeof shown);
        EXPECT_EQ(shown, r.shown);
    }
    load(std::string("<xml><files><path>") + sixty + "</path></files><settings><used_before>1</used_before>" +
         "</settings><fluids><fluid><name>A</name></fluid></fluids></xml>");
    // The same rule seen through the dialog: the list shows the shortened form of the path.
    open();
    EXPECT_EQ(rows(config_id_pictures), (std::vector<std::string>{"/home/someone/Pictur...he-sea/IMG_00001.jpg"}));
}

TEST_F(config_dialog, remove_item_removes_the_selected_source)
{
    load(k_used);
    open();
    ui_user_click(dialog, config_id_remove_picture);  // no selection: nothing
    EXPECT_EQ(doc("xml.files.child_num"), "3");

    ui_user_select(dialog, config_id_pictures, 0);
    ui_user_click(dialog, config_id_remove_picture);
    EXPECT_EQ(rows(config_id_pictures), (std::vector<std::string>{"/p/b.jpg", "/p/c.jpg"}));
    // The selection keeps its row number, so the picture that moved up is selected next and
    // repeated clicks work down the list.
    EXPECT_EQ(ui_list_selection(dialog, config_id_pictures), 0);
    ui_user_select(dialog, config_id_pictures, 1);
    ui_user_click(dialog, config_id_remove_picture);
    EXPECT_EQ(rows(config_id_pictures), (std::vector<std::string>{"/p/b.jpg"}));
    // Removing the last row leaves nothing at that number, so the selection falls back to the new
    // last row.
    EXPECT_EQ(ui_list_selection(dialog, config_id_pictures), 0);
    EXPECT_EQ(doc("xml.files.path[0]"), "/p/b.jpg");
}

TEST_F(config_dialog, rows_skip_empty_entries_and_remove_the_entry_they_show)
{
    // A hand-edited file with an empty entry: the list does not show it, and the
    // row after it is still the picture that goes.
    load("<xml><files><path>/p/a.jpg</path><path></path><path>/p/c.jpg</path></files><settings>"
         "<used_before>1</used_before></settings><fluids><fluid><name>A</name></fluid><fluid><name></name>"
         "</fluid><fluid><name>C</name></fluid></fluids></xml>");
    open();
    // Rows and document indexes part here: row 1 shows /p/c.jpg, which is entry 2 of the document.
    EXPECT_EQ(rows(config_id_pictures), (std::vector<std::string>{"/p/a.jpg", "/p/c.jpg"}));
    EXPECT_EQ(rows(config_id_styles), (std::vector<std::string>{"A", "C"}));
    ui_user_select(dialog, config_id_pictures, 1);
    // Going by the row number would delete the empty entry at index 1. The checks below want that
    // entry still there and /p/c.jpg gone.
    ui_user_click(dialog, config_id_remove_picture);
    EXPECT_EQ(doc("xml.files.path[0]"), "/p/a.jpg");
    EXPECT_EQ(doc("xml.files.path[1]"), "");
    EXPECT_EQ(doc("xml.files.child_num"), "2");
    // The same trap for styles: row 1 shows C, which is the third style of the document.
    ui_user_select(dialog, config_id_styles, 1);
    ui_user_click(dialog, config_id_remove_style);
    EXPECT_EQ(doc("xml.fluids.child_num"), "2");
    EXPECT_EQ(doc("xml.fluids.fluid[0].name"), "A");
    EXPECT_EQ(rows(config_id_styles), (std::vector<std::string>{"A"}));
}

// ---------------------------------------------------------------------------
// Styles

TEST_F(config_dialog, add_style_appends_the_chosen_ready_made_style)
{
    load(k_used);
    open();
    // The action is stored under the dialog's id and runs while that dialog is open, so it must be
    // set before the click that opens it. Selecting a row is enough to choose it; no OK follows.
    modal_actions[k_style_chooser_dialog_id] = [](ui_dialog chooser) {
        ui_user_select(chooser, k_chooser_list_id, 5);
    };
    ui_user_click(dialog, config_id_add_style);
    EXPECT_EQ(rows(config_id_styles), (std::vector<std::string>{"One", "Two", "Rainbow Rain"}));
    EXPECT_EQ(doc("xml.fluids.fluid[2].name"), "Rainbow Rain");
    // The dialog waits while the chooser is open.
    ASSERT_EQ(owner_enabled_in_modal.size(), 1u);
    EXPECT_FALSE(owner_enabled_in_modal[0]);
    // Checked after the click has returned: the dialog must take input again once the chooser has
    // gone.
    EXPECT_TRUE(window_is_enabled(dialog));

    modal_actions[k_style_chooser_dialog_id] = [](ui_dialog chooser) {
        ui_user_select(chooser, k_chooser_list_id, 6);
    };
    ui_user_click(dialog, config_id_add_style);
    // One, Two and Rainbow Rain hold indexes 0 to 2, so the new style is the fourth. It is read
    // back through read_style, which shows that the stored text can be turned into a style again.
    const fluid_style slideshow = read_style(app.config, 3, style_editor_form);
    EXPECT_STREQ(slideshow.name, "Slideshow");
    EXPECT_EQ(slideshow.time, 5);
    // This ready-made style uses no sprites, so each flag must come back as 0 and not keep a value
    // from another style.
    for (uint8_t used : slideshow.sprites) EXPECT_EQ(used, 0);

    // Leaving the chooser adds nothing.
    modal_actions[k_style_chooser_dialog_id] = [](ui_dialog chooser) { ui_user_escape(chooser); };
    // Three additions would have made five styles; four shows that leaving by Escape stored
    // nothing.
    ui_user_click(dialog, config_id_add_style);
    EXPECT_EQ(doc("xml.fluids.child_num"), "4");
}

TEST_F(config_dialog, do_it_yourself_adds_the_style_the_editor_made)
{
    load(k_used);
    open();
    modal_actions[k_style_chooser_dialog_id] = [](ui_dialog chooser) {
        // Row 7 is the one that leads on to the editor instead of adding a finished style.
        ui_user_select(chooser, k_chooser_list_id, 7);
    };
    modal_actions[k_style_editor_dialog_id] = [](ui_dialog editor) { ui_user_click(editor, id_editor_cancel); };
    // The click runs through both dialogs, the chooser first and then the editor. Cancelling the
    // second must also undo the choice made in the first, so the count stays at 2.
    ui_user_click(dialog, config_id_add_style);
    EXPECT_EQ(doc("xml.fluids.child_num"), "2");

    // Only the editor's action is replaced; the chooser's stays in force and picks row 7 again.
    modal_actions[k_style_editor_dialog_id] = [](ui_dialog editor) {
        ui_user_type(editor, id_editor_name, "Mine");
        ui_user_click(editor, k_path_check_ids[sprite_spiral]);
        ui_user_click(editor, id_editor_ok);
    };
    ui_user_click(dialog, config_id_add_style);
    EXPECT_EQ(rows(config_id_styles), (std::vector<std::string>{"One", "Two", "Mine"}));
    const fluid_style mine = read_style(app.config, 2, style_editor_form);
    EXPECT_EQ(mine.sprites[sprite_spiral], 1);
}

TEST_F(config_dialog, edit_style_works_on_the_selected_style)
{
    load(k_used);
    open();
    // Nothing is selected yet, so the user gets a message and no editor opens.
    ui_user_click(dialog, config_id_edit_style);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "You must select the style you want to edit!");
    EXPECT_EQ(boxes[0].caption, "No Selection");
    EXPECT_EQ(boxes[0].flags, static_cast<uint32_t>(mb_icon_warning));

    // Cancel in the editor leaves the style, but the working style now holds it.
    app.config->save(app.config_path);
    const std::string before = read_bytes(config_file);
    ui_user_select(dialog, config_id_styles, 0);
    modal_actions[k_style_editor_dialog_id] = [](ui_dialog editor) { ui_user_click(editor, id_editor_cancel); };
    ui_user_click(dialog, config_id_edit_style);
    // Opening the editor copies the chosen style into the shared working slot, and Cancel does not
    // put the old content back.
    EXPECT_STREQ(stock_styles[7].name, "One");
    EXPECT_EQ(stock_styles[7].time, 45);
    EXPECT_EQ(doc("xml.fluids.fluid[0].name"), "One");
    EXPECT_EQ(doc("xml.fluids.fluid[0].time"), "45");
    app.config->save(app.config_path);
    EXPECT_EQ(read_bytes(config_file), before);

    // OK writes the working style back in place and keeps it selected.
    ui_user_select(dialog, config_id_styles, 1);
    modal_actions[k_style_editor_dialog_id] = [](ui_dialog editor) {
        ui_user_type(editor, id_editor_name, "Two, edited");
        ui_user_click(editor, id_editor_ok);
    };
    ui_user_click(dialog, config_id_edit_style);
    EXPECT_EQ(rows(config_id_styles), (std::vector<std::string>{"One", "Two, edited"}));
    // The list is filled anew with the changed name, yet the edited row must stay selected.
    EXPECT_EQ(ui_list_selection(dialog, config_id_styles), 1);
    // The border was not touched in the editor. Its value has to survive being read into the
    // working style and written back.
    EXPECT_EQ(doc("xml.fluids.fluid[1].border"), "vortex");
    EXPECT_EQ(doc("xml.fluids.child_num"), "2");
}

TEST_F(config_dialog, remove_style_keeps_the_last_one)
{
    load(k_used);
    open();
    ui_user_click(dialog, config_id_remove_style);  // no selection: nothing
    EXPECT_TRUE(boxes.empty());
    ui_user_select(dialog, config_id_styles, 0);
    ui_user_click(dialog, config_id_remove_style);
    EXPECT_EQ(rows(config_id_styles), (std::vector<std::string>{"Two"}));
    // The remaining style is selected on its own, so the next click has something to remove and
    // reaches the rule about the last style.
    EXPECT_EQ(ui_list_selection(dialog, config_id_styles), 0);
    ui_user_click(dialog, config_id_remove_style);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "You must have at least one style");
    EXPECT_EQ(boxes[0].caption, "Can't Remove Last Style");
    EXPECT_EQ(boxes[0].flags, static_cast<uint32_t>(mb_icon_warning));
    // Refused, so the style is still in the document and not just in the list.
    EXPECT_EQ(doc("xml.fluids.fluid[0].name"), "Two");
}

// ---------------------------------------------------------------------------
// Ending

TEST_F(config_dialog, ok_saves_and_cancel_leaves_the_file_as_it_was)
{
    load("");
    open();  // the first-run save
    // Taken after the first-run save, so it is the state that Cancel has to leave on disk.
    const std::string first = read_bytes(config_file);
    chosen_files files{{"/new/x.jpg"}, "", ""};
    ui_set_files_driver(answer_files, &files);
    ui_user_click(dialog, config_id_add_picture);
    ui_user_type(dialog, config_id_caption, "changed");
    // The added picture and the new caption are already in the document in memory at this point;
    // cancelling means they are not written.
    ui_user_click(dialog, config_id_cancel);
    EXPECT_FALSE(ui_exists(dialog));
    // The host must forget the dialog's handle when the window goes, since the handle no longer
    // names anything.
    EXPECT_EQ(g_host->settings_dialog, 0u);
    EXPECT_EQ(read_bytes(config_file), first);

    // Reads the unchanged file back, so the cancelled changes are dropped from memory before the
    // second half begins.
    load("");
    open();
    ui_user_click(dialog, config_id_add_picture);
    ui_set_text(dialog, config_id_caption, "set without a word");  // OK reads the field itself
    ui_user_click(dialog, config_id_ok);
    EXPECT_FALSE(ui_exists(dialog));
    // Loaded again from disk, so the next checks see what OK wrote and not what was left in
    // memory.
    load("");
    EXPECT_EQ(doc("xml.files.path[0]"), "/new/x.jpg");
    EXPECT_EQ(doc("xml.settings.text"), "set without a word");
}

TEST_F(config_dialog, ok_that_cannot_save_says_so_and_keeps_the_dialog)
{
    load(k_used);
    open();
    // Typed before the save fails, to show at the end that the failure did not lose it.
    ui_user_type(dialog, config_id_caption, "kept");
    // A folder where the file should be: nothing can be written there.
    const std::string blocked = config_file + ".d";
    // The inner folder is a witness: a save that cleared its way by deleting the obstacle would
    // take it along, and a check below looks for it.
    std::filesystem::create_directories(blocked + "/x");
    std::snprintf(app.config_path, sizeof app.config_path, "%s", blocked.c_str());
    const std::string reason = why_a_save_to(blocked);
    ui_user_click(dialog, config_id_ok);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Save Error");
    // The system's own reason: a folder is in the way.
    EXPECT_EQ(boxes[0].text, "Wavelume could not save its settings to " + blocked + ": " + reason);
    EXPECT_EQ(boxes[0].flags, static_cast<uint32_t>(mb_icon_error));
    // Closing here would throw away the user's changes, so the dialog has to stay after a failed
    // save.
    EXPECT_TRUE(ui_exists(dialog));
    EXPECT_TRUE(std::filesystem::is_directory(blocked + "/x"));

    // Once the place is usable again, OK saves and closes.
    std::snprintf(app.config_path, sizeof app.config_path, "%s", config_file.c_str());
    // The second click uses the same dialog with nothing typed again; the caption must still be
    // there from before the failure.
    ui_user_click(dialog, config_id_ok);
    EXPECT_FALSE(ui_exists(dialog));
    load("");
    EXPECT_EQ(doc("xml.settings.text"), "kept");
}

TEST_F(config_dialog, ok_with_a_caption_the_file_cannot_hold_says_so_and_keeps_the_dialog)
{
    load(k_used);
    open();
    // In the file a "<" would begin a tag, so a caption holding one could not be read back.
    ui_user_type(dialog, config_id_caption, "a<b");
    ui_user_click(dialog, config_id_ok);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Caption Not Saved");
    EXPECT_TRUE(ui_exists(dialog));
    // The document keeps its former caption: the text that cannot be saved must not reach it, or a
    // later save would write it.
    EXPECT_EQ(doc("xml.settings.text"), "Hi $time$");

    // ">" and "&" are accepted and must come back from the file exactly as typed.
    ui_user_type(dialog, config_id_caption, "a>b & c");
    ui_user_click(dialog, config_id_ok);
    EXPECT_FALSE(ui_exists(dialog));
    load("");
    EXPECT_EQ(doc("xml.settings.text"), "a>b & c");
}

TEST_F(config_dialog, closing_logs_and_gives_the_parent_back)
{
    load(k_used);
    const window_handle parent = 0x123456;  // a foreign window, as from the command line
    // Set before opening, so the dialog is opened for this parent.
    g_host->parent_window = parent;
    open();
    // Disabled by hand, as a window is while it waits for its dialog. Closing must enable it
    // again, or the user could not get back to it.
    window_enable(parent, false);
    const std::string before = read_bytes(config_file);
    ui_user_type(dialog, config_id_caption, "unsaved");
    ui_user_close(dialog);
    EXPECT_FALSE(ui_exists(dialog));
    EXPECT_TRUE(window_is_enabled(parent));
    EXPECT_EQ(g_host->settings_dialog, 0u);
    EXPECT_EQ(read_bytes(config_file), before);
    // The order matters: the close request is logged first, and the destruction it causes second.
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"got a close message", "got a destroy message"}));

    open();
    // A quit message must end the dialog as well, by a path of its own.
    ui_send(dialog, ui_msg_quit, 0, 0);
    EXPECT_FALSE(ui_exists(dialog));
    const std::vector<std::string> lines = log_lines();
    // The log goes on from the first closing: two lines from then and two from this one, so the
    // quit message is the third.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[2], "got a quit message");
}

TEST_F(config_dialog, help_without_the_page_says_so)
{
    load(k_used);
    open();
    // The tests run from a folder without the page.
    ui_user_click(dialog, config_id_help);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Sorry the help file is missing");
    EXPECT_EQ(boxes[0].caption, "Help Error");
    EXPECT_EQ(boxes[0].flags, static_cast<uint32_t>(mb_ok));
}

TEST_F(config_dialog, interactive_mode_does_nothing_while_a_window_is_open)
{
    load(k_used);
    open();
    // A made-up handle carrying the tag of the program's own windows; any value other than 0 in
    // main_window says that a window is already open.
    const window_handle running = k_own_window_tag | 77;
    g_host->main_window = running;
    ui_user_click(dialog, config_id_interactive);
    // The handle must be unchanged: starting the interactive mode would have put another window in
    // its place.
    EXPECT_EQ(g_host->main_window, running);
    // No real window stands behind the handle, so it is cleared before the fixture ends and code
    // that follows can try to use it.
    g_host->main_window = 0;
}

}  // namespace
