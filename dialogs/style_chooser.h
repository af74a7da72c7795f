// The style chooser: the modal dialog behind "Add Style", listing the eight
// ready-made styles. Choosing one ends it at once with the entry's number; "Do It
// Yourself Style!" first runs the style editor on the working style and ends with
// 7 when the editor was confirmed, -1 otherwise. Escape or closing ends with -1.
#pragma once

#include "platform/ui.h"

constexpr int32_t k_chooser_list_id = 1005;

extern const ui_dialog_template k_style_chooser_template;

std::intptr_t style_chooser_procedure(ui_dialog dialog, uint32_t message, std::uintptr_t wparam,
                                      std::intptr_t lparam);
