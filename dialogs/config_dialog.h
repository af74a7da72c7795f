// The configuration dialog: the modeless dialog of the settings, in which the user
// lists picture files and folders, manages the styles, and sets the caption, the
// detail level, the sort order and the start picture. Every control writes into
// the configuration document at once; OK saves it, Cancel and closing do not.
#pragma once

#include "platform/ui.h"

#include <cstddef>

// Control ids.
enum config_dialog_control : int32_t {
    config_id_cancel = 2,
    config_id_add_picture = 3,
    config_id_ok = 4,
    config_id_add_album = 5,
    config_id_interactive = 7,
    config_id_remove_style = 9,
    config_id_add_style = 10,
    config_id_edit_style = 11,
    config_id_help = 12,
    config_id_banner = 1000,  // ours: the program never addresses it but to give its picture
    config_id_pictures = 1001,
    config_id_caption = 1003,
    config_id_detail = 1004,
    config_id_styles = 1005,
    config_id_remove_picture = 1006,
    config_id_sort = 1007,
    config_id_start = 1008,
};

extern const ui_dialog_template k_config_dialog_template;

std::intptr_t config_dialog_procedure(ui_dialog dialog, uint32_t message, std::uintptr_t wparam,
                                      std::intptr_t lparam);

// A picture source as the list shows it: paths over 43 characters as their first
// 20 characters, "..." and their last 20.
void picture_row_text(const char* path, char* out, std::size_t size);

// Refill the picture and style lists from the document, selecting `selection`
// when it is 0 or more.
void fill_picture_list(ui_dialog dialog, int selection);
void fill_style_list(ui_dialog dialog, int selection);
