// A configuration dialog on the headless seam, over a document in a temporary
// folder: message boxes, modal dialogs and choosers are answered by the test.
#pragma once

#include "config/config_doc.h"
#include "config/config_file.h"
#include "diagnostics/console_log.h"
#include "dialogs/dialog_resources.h"
#include "host/corvane.h"
#include "platform/ui.h"
#include "platform/window.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// One message box as record_box got it. Text and caption are copied into strings, so a test can
// check them after the caller's buffers are gone.
struct shown_box {
    window_handle owner;
    std::string text, caption;
    uint32_t flags;
};

class dialog_fixture : public testing::Test {
protected:
    // What the user does in a modal dialog of a given id.
    typedef std::function<void(ui_dialog)> modal_action;

    void SetUp() override
    {
        current = this;
        // The whole host record is copied here and put back in TearDown, so changes made by a test
        // or a dialog do not reach the next test.
        saved = *g_host;
        g_host->application = &app;
        g_host->settings_dialog = 0;
        g_host->main_window = 0;
        g_host->parent_window = 0;
        g_host->log = log.get();
        // Clears the fresh console_log before log_open_file works on it; clearing it afterwards
        // would wipe what the open stored there.
        std::memset(log.get(), 0, sizeof(console_log));
        log_open_file(log.get(), (folder / "log.txt").c_str());
        ui_set_headless(true);
        previous_box_handler = window_set_message_box_handler(record_box);
        ui_set_modal_driver(drive_modal, this);
        config_file = folder / "wavelume.xml";
    }

    void TearDown() override
    {
        // A test may already have ended the dialog, hence the ui_exists check. The dialog goes
        // first, while the document, the drivers and headless mode are still in place.
        if (dialog && ui_exists(dialog)) ui_destroy(dialog);
        config_close(app.config);
        app.config = nullptr;
        ui_set_modal_driver(nullptr, nullptr);
        ui_set_files_driver(nullptr, nullptr);
        ui_set_folder_driver(nullptr, nullptr);
        ui_set_headless(false);
        window_set_message_box_handler(previous_box_handler);
        log_close_file(log.get());
        *g_host = saved;
        current = nullptr;
    }

    // Loads the configuration as the program's init does; an empty text leaves no file.
    void load(const std::string& text)
    {
        // An empty text merely skips the write, so a file from an earlier load() in the same test
        // would still be read.
        if (!text.empty()) write_bytes(config_file, text);
        std::snprintf(app.config_path, sizeof app.config_path, "%s", config_file.c_str());
        // Closes the document of an earlier load(), so a test can load more than once.
        config_close(app.config);
        app.config = config_open(app.config_path);
    }

    // Opens the dialog as the settings run does.
    ui_dialog open()
    {
        dialog = create_dialog(k_config_dialog_id, g_host->parent_window);
        // The handle is kept twice: the host's copy for the program, the fixture's for rows(),
        // drive_modal() and TearDown.
        g_host->settings_dialog = dialog;
        return dialog;
    }

    // Needs load() first, because app.config is dereferenced without a check.
    std::string doc(const char* path)
    {
        char text[k_config_text_size];
        return app.config->get_text(path, text, sizeof text);
    }

    std::vector<std::string> rows(int32_t id)
    {
        std::vector<std::string> out;
        char text[k_config_text_size];
        for (int i = 0; i < ui_list_count(dialog, id); ++i) {
            ui_list_text(dialog, id, i, text, sizeof text);
            out.push_back(text);
        }
        return out;
    }

    // The log's lines so far.
    std::vector<std::string> log_lines()
    {
        std::vector<std::string> out;
        for (int i = 0; i < log->next; ++i) out.push_back(log->lines[i]);
        return out;
    }

    // The handler type has no context argument, so the running fixture is found through current.
    // Set box_answer before the step that raises the box.
    static int record_box(window_handle owner, const char* text, const char* caption, uint32_t flags)
    {
        current->boxes.push_back(shown_box{owner, text, caption, flags});
        return current->box_answer;
    }

    static void drive_modal(ui_dialog d, const ui_dialog_template* tmpl, void* context)
    {
        dialog_fixture* self = static_cast<dialog_fixture*>(context);
        // Noted before the action runs, and also for a dialog without an action: one entry for
        // each modal run.
        self->owner_enabled_in_modal.push_back(window_is_enabled(self->dialog));
        // The driver is given a template and not an id, so each registered id is looked up and its
        // template compared. With no match the dialog is left untouched.
        for (const auto& entry : self->modal_actions) {
            const dialog_resource* r = find_dialog_resource(entry.first);
            if (r && r->tmpl == tmpl) {
                entry.second(d);
                return;
            }
        }
    }

    inline static dialog_fixture* current = nullptr;
    temp_folder folder;
    std::string config_file;
    cls_corvane app;
    host_settings saved;
    std::unique_ptr<console_log> log{new console_log};
    ui_dialog dialog = 0;
    std::vector<shown_box> boxes;
    int box_answer = id_ok;
    message_box_handler previous_box_handler = nullptr;
    std::map<int32_t, modal_action> modal_actions;
    std::vector<bool> owner_enabled_in_modal;
};
