/*
 * Looks a dialog up by its id in one table that pairs template and procedure, then creates it
 * modeless or runs it modally.
 */
#include "dialogs/dialog_resources.h"

#include "dialogs/config_dialog.h"
#include "dialogs/style_chooser.h"
#include "dialogs/style_editor.h"

namespace {

// Every dialog the program carries.
const dialog_resource k_dialog_resources[] = {
    {k_config_dialog_id, &k_config_dialog_template, config_dialog_procedure},
    {k_style_editor_dialog_id, &k_style_editor_template, style_editor_procedure},
    {k_style_chooser_dialog_id, &k_style_chooser_template, style_chooser_procedure},
};

}  // namespace

const dialog_resource* find_dialog_resource(int32_t id)
{
    for (const dialog_resource& r : k_dialog_resources)
        if (r.id == id) return &r;
    return nullptr;
}

ui_dialog create_dialog(int32_t id, window_handle owner)
{
    const dialog_resource* r = find_dialog_resource(id);
    return r ? ui_create_dialog(r->tmpl, r->procedure, owner, 0) : 0;
}

std::intptr_t run_dialog(ui_dialog owner, int32_t id)
{
    const dialog_resource* r = find_dialog_resource(id);
    // The style chooser also ends with -1 when nothing is chosen, so its caller sees a missing
    // entry as a cancel.
    return r ? ui_dialog_box(r->tmpl, r->procedure, owner, 0) : -1;
}
