// The dialogs the program carries, by resource id: each one's template and its
// dialog procedure. Modal and modeless dialogs are made from here by id.
#pragma once

#include "platform/ui.h"

#include <cstdint>

constexpr int32_t k_config_dialog_id = 104;  // what settings_dialog_id gives
constexpr int32_t k_style_editor_dialog_id = 105;
constexpr int32_t k_style_chooser_dialog_id = 106;

struct dialog_resource {
    int32_t id;
    const ui_dialog_template* tmpl;
    ui_procedure procedure;
};

// Null when the program carries no dialog of that id.
const dialog_resource* find_dialog_resource(int32_t id);

// Creates the modeless dialog `id` owned by `owner`; 0 when it cannot be made.
ui_dialog create_dialog(int32_t id, window_handle owner);

// Runs the modal dialog `id` over `owner` and returns its result; -1 when the
// dialog cannot be made (as for a missing resource).
std::intptr_t run_dialog(ui_dialog owner, int32_t id);
