// The style chooser on the headless seam: a selection ends it at once.
#include "dialogs/style_chooser.h"

#include "config/fluid_style.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/style_editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// What the user does in the chooser and, for "Do It Yourself Style!", in the editor.
struct user {
    // Grows across runs of the same test and is not cleared between them, so the checks count
    // entries over all runs.
    std::vector<std::string> labels;
    int choose = -1;        // entry to click; -1 presses Escape, -2 closes the window
    int32_t editor_button = id_editor_cancel;
};

// Stands in for the user in both dialogs. Choosing the last entry opens the editor from inside the
// chooser, and that nested dialog comes back here with the same context, so the template address
// tells the two apart.
void play(ui_dialog d, const ui_dialog_template* tmpl, void* context)
{
    user* u = static_cast<user*>(context);
    if (tmpl == &k_style_editor_template) {
        ui_user_click(d, u->editor_button);
        return;
    }
    char text[64];
    for (int i = 0; i < ui_list_count(d, k_chooser_list_id); ++i) {
        ui_list_text(d, k_chooser_list_id, i, text, sizeof text);
        u->labels.push_back(text);
    }
    if (u->choose >= 0) ui_user_select(d, k_chooser_list_id, u->choose);
    else if (u->choose == -1) ui_user_escape(d);
    else ui_user_close(d);
}

class style_chooser : public testing::Test {
protected:
    void SetUp() override
    {
        ui_set_headless(true);
        // The driver keeps the address of person, so a test can change its fields between runs.
        ui_set_modal_driver(play, &person);
        fill_stock_styles();
    }
    void TearDown() override
    {
        ui_set_modal_driver(nullptr, nullptr);
        ui_set_headless(false);
    }
    std::intptr_t run() { return run_dialog(0, k_style_chooser_dialog_id); }
    user person;
};

TEST_F(style_chooser, lists_the_eight_labels_and_a_click_chooses)
{
    // Entry 7 is left out because it opens the editor. Seven runs of eight labels give the 56
    // checked below, and the first eight are one full list.
    for (int entry = 0; entry < 7; ++entry) {
        person.choose = entry;
        EXPECT_EQ(run(), entry);
    }
    ASSERT_EQ(person.labels.size(), 8u * 7u);
    const std::vector<std::string> first(person.labels.begin(), person.labels.begin() + 8);
    EXPECT_EQ(first, (std::vector<std::string>{"Shimmering Pool", "Gelatin Blob", "Colourfull Fountain", "Smooth Bedding",
                                               "Fireflys", "Rainbow Rain", "Slideshow (No Animation)",
                                               "Do It Yourself Style!"}));
}

TEST_F(style_chooser, leaving_without_a_choice_gives_minus_one)
{
    person.choose = -1;
    EXPECT_EQ(run(), -1);
    person.choose = -2;
    EXPECT_EQ(run(), -1);
}

TEST_F(style_chooser, do_it_yourself_goes_through_the_editor)
{
    // The chooser's result depends on how the nested editor ends: Cancel there counts as no
    // choice, and OK gives entry 7.
    person.choose = 7;
    person.editor_button = id_editor_cancel;
    EXPECT_EQ(run(), -1);
    person.editor_button = id_editor_ok;
    EXPECT_EQ(run(), 7);
}

}  // namespace
