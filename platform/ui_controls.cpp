// The controls' values, read and set by id, and the stand-ins for the user, on
// every platform. Every value lives in the control record; the platform's
// widgets only follow it.
#include "platform/ui_records.h"

#include <cstring>

namespace {

// Runs a change from the program: the widgets, if any, follow without notifying
// anyone.
template <typename F>
void quietly(ui_control_record* c, F change)
{
    if (!c->native) return;
    ++c->dialog->quiet;
    change();
    --c->dialog->quiet;
}

std::size_t copy_text(const std::string& text, char* out, std::size_t size)
{
    if (!size) return 0;
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    // Never half a UTF-8 character.
    if (n < text.size())
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0u) == 0x80u) --n;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return n;
}

bool is_list(const ui_control_record* c)
{
    return c->kind == ui_list_box || c->kind == ui_dropdown_list || c->kind == ui_dropdown_combo;
}

void clamp_scroll(ui_scroll_info* s)
{
    if (s->maximum < s->minimum) s->maximum = s->minimum;
    const int32_t range = s->maximum - s->minimum + 1;
    if (s->page < 0) s->page = 0;
    if (s->page > range) s->page = range;
    const int32_t highest = s->page > 1 ? s->maximum - (s->page - 1) : s->maximum;
    if (s->position > highest) s->position = highest;
    if (s->position < s->minimum) s->position = s->minimum;
}

// The control, when the user can reach it now.
ui_control_record* reachable(ui_dialog dialog, int32_t id)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || !c->enabled || !ui_takes_input(c->dialog) || c->dialog->destroying) return nullptr;
    return c;
}

}  // namespace

bool ui_has_control(ui_dialog dialog, int32_t id) { return ui_find_control(dialog, id) != nullptr; }

int32_t ui_control_kind_of(ui_dialog dialog, int32_t id)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    return c ? c->kind : 0;
}

void ui_enable_control(ui_dialog dialog, int32_t id, bool enabled)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c) return;
    c->enabled = enabled;
    quietly(c, [c] { ui_native_show_value(c); });
}

bool ui_control_enabled(ui_dialog dialog, int32_t id)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    return c && c->enabled;
}

void ui_set_text(ui_dialog dialog, int32_t id, const char* text)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c) return;
    c->text = text ? text : "";
    if (c->kind == ui_dropdown_combo) c->selection = -1;
    quietly(c, [c] {
        if (c->kind == ui_dropdown_combo) ui_native_show_selection(c);
        ui_native_show_value(c);
    });
}

std::size_t ui_get_text(ui_dialog dialog, int32_t id, char* out, std::size_t size)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    if (!c) {
        if (size) out[0] = 0;
        return 0;
    }
    if (c->kind == ui_dropdown_combo && c->selection >= 0 && c->selection < static_cast<int32_t>(c->items.size()))
        return copy_text(c->items[c->selection], out, size);
    return copy_text(c->text, out, size);
}

void ui_set_check(ui_dialog dialog, int32_t id, bool checked)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || c->kind != ui_check_box) return;
    c->checked = checked;
    quietly(c, [c] { ui_native_show_value(c); });
}

bool ui_get_check(ui_dialog dialog, int32_t id)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    return c && c->kind == ui_check_box && c->checked;
}

void ui_list_reset(ui_dialog dialog, int32_t id)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || !is_list(c)) return;
    c->items.clear();
    c->selection = -1;
    quietly(c, [c] { ui_native_show_items(c); });
}

int32_t ui_list_add(ui_dialog dialog, int32_t id, const char* text)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || !is_list(c)) return -1;
    c->items.emplace_back(text ? text : "");
    quietly(c, [c] { ui_native_show_items(c); });
    return static_cast<int32_t>(c->items.size()) - 1;
}

int32_t ui_list_count(ui_dialog dialog, int32_t id)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    return c && is_list(c) ? static_cast<int32_t>(c->items.size()) : 0;
}

std::size_t ui_list_text(ui_dialog dialog, int32_t id, int32_t position, char* out, std::size_t size)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    if (!c || !is_list(c) || position < 0 || position >= static_cast<int32_t>(c->items.size())) {
        if (size) out[0] = 0;
        return 0;
    }
    return copy_text(c->items[position], out, size);
}

void ui_list_select(ui_dialog dialog, int32_t id, int32_t position)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || !is_list(c)) return;
    c->selection = position >= 0 && position < static_cast<int32_t>(c->items.size()) ? position : -1;
    quietly(c, [c] { ui_native_show_selection(c); });
}

int32_t ui_list_selection(ui_dialog dialog, int32_t id)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    return c && is_list(c) ? c->selection : -1;
}

void ui_scroll_set_info(ui_dialog dialog, int32_t id, const ui_scroll_info* info)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || c->kind != ui_hscroll) return;
    c->scroll = *info;
    clamp_scroll(&c->scroll);
    quietly(c, [c] { ui_native_show_value(c); });
}

bool ui_scroll_get_info(ui_dialog dialog, int32_t id, ui_scroll_info* out)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    if (!c || c->kind != ui_hscroll) return false;
    *out = c->scroll;
    return true;
}

void ui_scroll_set_position(ui_dialog dialog, int32_t id, int32_t position)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || c->kind != ui_hscroll) return;
    c->scroll.position = position;
    clamp_scroll(&c->scroll);
    quietly(c, [c] { ui_native_show_value(c); });
}

int32_t ui_scroll_get_position(ui_dialog dialog, int32_t id)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    return c && c->kind == ui_hscroll ? c->scroll.position : 0;
}

void ui_set_picture(ui_dialog dialog, int32_t id, int32_t width, int32_t height, int32_t components, int32_t stride,
                    const uint8_t* pixels)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || c->kind != ui_picture) return;
    c->picture.clear();
    c->picture_width = c->picture_height = 0;
    if (pixels && width > 0 && height > 0 && (components == 3 || components == 4) && stride >= width * components) {
        c->picture.resize(static_cast<std::size_t>(width) * height * 4);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* from = pixels + static_cast<std::size_t>(y) * stride;
            uint8_t* to = c->picture.data() + static_cast<std::size_t>(y) * width * 4;
            for (int32_t x = 0; x < width; ++x, from += components, to += 4) {
                to[0] = from[0];
                to[1] = from[1];
                to[2] = from[2];
                to[3] = components == 4 ? from[3] : 255;
            }
        }
        c->picture_width = width;
        c->picture_height = height;
    }
    quietly(c, [c] { ui_native_show_value(c); });
}

void ui_get_picture_size(ui_dialog dialog, int32_t id, int32_t* width, int32_t* height)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    *width = c ? c->picture_width : 0;
    *height = c ? c->picture_height : 0;
}

void ui_set_swatch_colour(ui_dialog dialog, int32_t id, uint32_t colour)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c || c->kind != ui_swatch) return;
    c->colour = colour & 0x00FFFFFFu;
    quietly(c, [c] { ui_native_show_value(c); });
}

uint32_t ui_get_swatch_colour(ui_dialog dialog, int32_t id)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    return c && c->kind == ui_swatch ? c->colour : 0;
}

void ui_add_tooltip(ui_dialog dialog, int32_t id, const char* text)
{
    ui_control_record* c = ui_find_control(dialog, id);
    if (!c) return;
    c->tooltip = text ? text : "";
    quietly(c, [c] { ui_native_show_value(c); });
}

std::size_t ui_get_tooltip(ui_dialog dialog, int32_t id, char* out, std::size_t size)
{
    const ui_control_record* c = ui_find_control(dialog, id);
    if (!c) {
        if (size) out[0] = 0;
        return 0;
    }
    return copy_text(c->tooltip, out, size);
}

// ---------------------------------------------------------------------------
// The user

void ui_user_click(ui_dialog dialog, int32_t id)
{
    ui_control_record* c = reachable(dialog, id);
    if (!c) return;
    switch (c->kind) {
    case ui_check_box:
        c->checked = !c->checked;
        quietly(c, [c] { ui_native_show_value(c); });
        break;
    case ui_button:
    case ui_default_button:
    case ui_swatch: break;
    default: return;  // nothing else answers a click
    }
    ui_notify(c, ui_bn_clicked);
}

void ui_user_select(ui_dialog dialog, int32_t id, int32_t position)
{
    ui_control_record* c = reachable(dialog, id);
    if (!c || !is_list(c) || position < 0 || position >= static_cast<int32_t>(c->items.size())) return;
    const bool changed = c->selection != position;
    c->selection = position;
    quietly(c, [c] { ui_native_show_selection(c); });
    // A list box tells of a change, when it was made to notify; a drop-down of
    // every entry chosen, the one already shown included.
    if (c->kind == ui_list_box) {
        if ((c->style & ui_style_notify) && changed) ui_notify(c, ui_lbn_selchange);
    } else {
        ui_notify(c, ui_cbn_selchange);
    }
}

void ui_user_type(ui_dialog dialog, int32_t id, const char* text)
{
    ui_control_record* c = reachable(dialog, id);
    if (!c || (c->kind != ui_edit && c->kind != ui_dropdown_combo)) return;
    c->text = text ? text : "";
    if (c->kind == ui_dropdown_combo) {
        c->selection = -1;
        quietly(c, [c] { ui_native_show_selection(c); });
        return;
    }
    quietly(c, [c] { ui_native_show_value(c); });
    ui_notify(c, ui_en_change);
}

void ui_user_scroll(ui_dialog dialog, int32_t id, uint32_t code, int32_t position)
{
    ui_control_record* c = reachable(dialog, id);
    if (!c || c->kind != ui_hscroll) return;
    ui_call(c->dialog, ui_msg_hscroll, ui_make_wparam(code, static_cast<uint32_t>(position)), id);
}
