// The widgets of the dialog seam's controls: made from the template in the
// dialog's layout, fed from the control records, and turning what the user does
// into the notifications of the system's controls.
#include "platform/ui_gtk_internal.h"

#include <gtk/gtk.h>

#include <cstdlib>

namespace {

// The closed height of a drop-down, in dialog units; the template's height is
// that of the list it drops.
constexpr int16_t k_dropdown_closed_height = 13;

// Tells the kinds whose entries live in items. The controls' source has the same test of its own,
// so a new kind of list must be added to both.
bool is_list(const ui_control_record* c)
{
    return c->kind == ui_list_box || c->kind == ui_dropdown_list || c->kind == ui_dropdown_combo;
}

// The list kinds shown by a GtkComboBoxText. A list box is a tree view over its own store and
// takes the other branch in ui_show_items and ui_show_selection.
bool is_combo(const ui_control_record* c) { return c->kind == ui_dropdown_list || c->kind == ui_dropdown_combo; }

// ---------------------------------------------------------------------------
// What the user does

void on_clicked(GtkButton*, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    // Quiet means the program is changing the widgets, so the signal is not the user's.
    if (c->dialog->quiet) return;
    ui_notify(c, ui_bn_clicked);
}

void on_toggled(GtkToggleButton* button, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    // Recorded even while quiet. The program sets the record first and the widget from it, so this
    // then writes back the same value.
    c->checked = gtk_toggle_button_get_active(button) != FALSE;
    if (c->dialog->quiet) return;
    ui_notify(c, ui_bn_clicked);
}

void on_entry_changed(GtkEditable* editable, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    // As with the check box, the record follows in either case and only the notification depends
    // on quiet.
    c->text = gtk_entry_get_text(GTK_ENTRY(editable));
    if (c->dialog->quiet) return;
    ui_notify(c, ui_en_change);
}

void on_combo_changed(GtkComboBox* combo, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    if (c->dialog->quiet) return;
    const int active = gtk_combo_box_get_active(combo);
    if (c->kind == ui_dropdown_combo) {
        GtkWidget* entry = gtk_bin_get_child(GTK_BIN(combo));
        c->text = gtk_entry_get_text(GTK_ENTRY(entry));
    }
    // Typing into the edit part leaves no entry chosen; only a chosen entry is a
    // selection change.
    if (active < 0) {
        c->selection = -1;
        return;
    }
    if (active == c->selection) return;
    c->selection = active;
    if (!c->native->in_menu) ui_notify(c, ui_cbn_selchange);
}

// The system tells of every entry the user chooses from the dropped list, the one
// already shown included; GTK's "changed" only of a different one. The popup menu
// of GTK 3's drop-downs reports each choice: it closes ("deactivate"), then
// reports the entry ("menu-activate", after which "changed" may come too), then
// ends ("selection-done"). A choice there is told of once, from the report.
void on_menu_deactivate(GtkMenuShell*, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    if (c->native) c->native->in_menu = true;
}

void on_menu_done(GtkMenuShell*, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    if (c->native) c->native->in_menu = false;
}

void on_menu_activate(GtkWidget*, const gchar* path, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    if (!c->native || !c->native->in_menu || c->dialog->quiet || !path) return;
    c->native->in_menu = false;
    const int position = std::atoi(path);
    if (position < 0 || position >= static_cast<int>(c->items.size())) return;
    c->selection = position;
    ui_notify(c, ui_cbn_selchange);
}

// GTK gives no direct way to a combo box's popup, so it is reached through its accessible object.
// Where that fails, or the popup lacks the signal, nothing is connected and "changed" alone
// reports choices; choosing the entry already shown then goes untold.
void hear_every_choice(GtkWidget* combo, ui_control_record* c)
{
    AtkObject* accessible = gtk_combo_box_get_popup_accessible(GTK_COMBO_BOX(combo));
    GtkWidget* popup = accessible && GTK_IS_ACCESSIBLE(accessible) ? gtk_accessible_get_widget(GTK_ACCESSIBLE(accessible))
                                                                   : nullptr;
    if (!popup || !GTK_IS_MENU_SHELL(popup) || !g_signal_lookup("menu-activate", G_OBJECT_TYPE(popup))) return;
    g_signal_connect(popup, "deactivate", G_CALLBACK(on_menu_deactivate), c);
    g_signal_connect(popup, "menu-activate", G_CALLBACK(on_menu_activate), c);
    g_signal_connect(popup, "selection-done", G_CALLBACK(on_menu_done), c);
}

void on_selection_changed(GtkTreeSelection* selection, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    if (c->dialog->quiet) return;
    GtkTreeModel* model = nullptr;
    GtkTreeIter iter;
    int position = -1;
    if (gtk_tree_selection_get_selected(selection, &model, &iter)) {
        GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
        // The first index is the row, as the store has no nested rows. The path is a copy and is
        // freed after the read.
        position = gtk_tree_path_get_indices(path)[0];
        gtk_tree_path_free(path);
    }
    // A click on the row already selected tells nothing, the same rule ui_user_select keeps for
    // list boxes.
    if (position == c->selection) return;
    c->selection = position;
    // Losing the selection is recorded but not told of, and the rest is told only when the list
    // was made to notify.
    if (position >= 0 && (c->style & ui_style_notify)) ui_notify(c, ui_lbn_selchange);
}

// Scroll bars move only where the procedure puts them, as the system's do: the
// user's move becomes a scroll code and GTK's own move is refused.
gboolean on_change_value(GtkRange*, GtkScrollType scroll, gdouble value, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    // FALSE lets GTK carry out a move that the program itself makes.
    if (c->dialog->quiet) return FALSE;
    uint32_t code;
    switch (scroll) {
    case GTK_SCROLL_STEP_BACKWARD:
    case GTK_SCROLL_STEP_LEFT:
    case GTK_SCROLL_STEP_UP: code = ui_sb_lineleft; break;
    case GTK_SCROLL_STEP_FORWARD:
    case GTK_SCROLL_STEP_RIGHT:
    case GTK_SCROLL_STEP_DOWN: code = ui_sb_lineright; break;
    case GTK_SCROLL_PAGE_BACKWARD:
    case GTK_SCROLL_PAGE_LEFT:
    case GTK_SCROLL_PAGE_UP: code = ui_sb_pageleft; break;
    case GTK_SCROLL_PAGE_FORWARD:
    case GTK_SCROLL_PAGE_RIGHT:
    case GTK_SCROLL_PAGE_DOWN: code = ui_sb_pageright; break;
    case GTK_SCROLL_START: code = ui_sb_left; break;
    case GTK_SCROLL_END: code = ui_sb_right; break;
    // Dragging arrives as a jump, and any other kind not listed is treated as a drag too.
    default: code = ui_sb_thumbtrack; break;
    }
    // Rounds to the nearest position: 41.6 becomes 42.1 and is cut to 42. The record may be gone
    // after this call, so nothing below reads it.
    ui_user_scroll(c->dialog->handle, c->id, code, static_cast<int32_t>(value + 0.5));
    // TRUE stops GTK's own handler, which would move the slider at once. It moves when the
    // procedure sets the position and ui_show_value follows.
    return TRUE;
}

// One notch of the wheel moves the bar one position, as a click on its arrow
// does (GTK would move it by a share of the page: five positions at a time).
gboolean on_wheel(GtkWidget*, GdkEventScroll* event, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    if (c->dialog->quiet) return TRUE;
    int step = 0;
    switch (event->direction) {
    case GDK_SCROLL_UP:
    case GDK_SCROLL_LEFT: step = -1; break;
    case GDK_SCROLL_DOWN:
    case GDK_SCROLL_RIGHT: step = 1; break;
    case GDK_SCROLL_SMOOTH: {
        const double delta = event->delta_x != 0 ? event->delta_x : event->delta_y;
        step = delta < 0 ? -1 : delta > 0 ? 1 : 0;
        break;
    }
    }
    if (step) ui_user_scroll(c->dialog->handle, c->id, step < 0 ? ui_sb_lineleft : ui_sb_lineright, c->scroll.position);
    return TRUE;
}

gboolean on_scroll_release(GtkWidget*, GdkEventButton* event, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    if (event->button != 1) return FALSE;
    // Kept apart from the record, because the procedure called next may end the dialog.
    const ui_dialog handle = c->dialog->handle;
    // Sent for any release of the left button on the bar, after a press on the trough as well as
    // after a drag. It carries the position the procedure last set.
    ui_user_scroll(handle, c->id, ui_sb_thumbposition, c->scroll.position);
    // The control is looked up afresh and the closing code is sent only if it is still there.
    if (ui_control_record* still = ui_find_control(handle, c->id)) ui_user_scroll(handle, still->id, ui_sb_endscroll, 0);
    // GTK must see the release as well, to end its own drag.
    return FALSE;
}

gboolean on_swatch_draw(GtkWidget* widget, cairo_t* cr, gpointer data)
{
    const ui_control_record* c = static_cast<const ui_control_record*>(data);
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    // Black fills the whole area and the colour is laid over it one pixel in, leaving a one-pixel
    // frame. A 40 by 20 swatch shows 38 by 18 of colour.
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_rectangle(cr, 0, 0, width, height);
    cairo_fill(cr);
    // Red sits in the low byte, the order ui_set_swatch_colour stores.
    cairo_set_source_rgb(cr, (c->colour & 0xFF) / 255.0, ((c->colour >> 8) & 0xFF) / 255.0,
                         ((c->colour >> 16) & 0xFF) / 255.0);
    cairo_rectangle(cr, 1, 1, width - 2, height - 2);
    cairo_fill(cr);
    return TRUE;
}

// A release over the swatch, its edges included, is a click.
gboolean on_swatch_release(GtkWidget* widget, GdkEventButton* event, gpointer data)
{
    ui_control_record* c = static_cast<ui_control_record*>(data);
    if (event->button != 1) return FALSE;
    const double width = gtk_widget_get_allocated_width(widget);
    const double height = gtk_widget_get_allocated_height(widget);
    // The release goes to the widget that was pressed even if the pointer has left it, with
    // coordinates outside its area. Dragging off before letting go therefore cancels the click.
    if (event->x < 0 || event->y < 0 || event->x > width || event->y > height) return FALSE;
    // Goes through the same path as a simulated click, so a disabled control or dialog ignores it.
    ui_user_click(c->dialog->handle, c->id);
    return TRUE;
}

GtkWidget* make_list_box(ui_control_record* c)
{
    c->native->store = gtk_list_store_new(1, G_TYPE_STRING);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(c->native->store));
    g_object_unref(c->native->store);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    gtk_tree_view_set_enable_search(GTK_TREE_VIEW(view), FALSE);
    GtkCellRenderer* renderer = gtk_cell_renderer_text_new();
    g_object_set(renderer, "ypad", 0, nullptr);
    // Rows of one fixed height in a column as wide as the list, as the system's
    // list box draws them (a longer entry is cut at the edge): the view then
    // measures only the rows it shows, and a list of ten thousand pictures takes
    // one more as quickly as ten.
    GtkTreeViewColumn* column = gtk_tree_view_column_new_with_attributes("", renderer, "text", 0, nullptr);
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, 1);
    gtk_tree_view_column_set_expand(column, TRUE);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
    GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(view));
    gtk_tree_selection_set_mode(selection, GTK_SELECTION_SINGLE);
    g_signal_connect(selection, "changed", G_CALLBACK(on_selection_changed), c);
    c->native->widget = view;
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC,
                                   (c->style & ui_style_vscroll) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled),
                                        (c->style & ui_style_border) ? GTK_SHADOW_IN : GTK_SHADOW_NONE);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    return scrolled;
}

GtkWidget* make_widget(ui_control_record* c)
{
    switch (c->kind) {
    case ui_label: {
        GtkWidget* label = gtk_label_new(c->text.c_str());
        gtk_label_set_xalign(GTK_LABEL(label), (c->style & ui_style_right) ? 1.0f : 0.0f);
        gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
        c->native->widget = label;
        return label;
    }
    case ui_button:
    case ui_default_button: {
        GtkWidget* button = gtk_button_new_with_label(c->text.c_str());
        g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), c);
        if (c->kind == ui_default_button)
            gtk_style_context_add_class(gtk_widget_get_style_context(button), GTK_STYLE_CLASS_SUGGESTED_ACTION);
        c->native->widget = button;
        return button;
    }
    case ui_group_box: {
        GtkWidget* frame = gtk_frame_new(c->text.c_str());
        c->native->widget = frame;
        return frame;
    }
    case ui_list_box: return make_list_box(c);
    case ui_dropdown_list:
    case ui_dropdown_combo: {
        GtkWidget* combo =
            c->kind == ui_dropdown_combo ? gtk_combo_box_text_new_with_entry() : gtk_combo_box_text_new();
        g_signal_connect(combo, "changed", G_CALLBACK(on_combo_changed), c);
        // The closed field keeps the template's width and cuts a long entry; the
        // dropped list is as wide as its entries need.
        GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
        for (GList* cell = cells; cell; cell = cell->next)
            if (GTK_IS_CELL_RENDERER_TEXT(cell->data)) g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
        g_list_free(cells);
        gtk_combo_box_set_popup_fixed_width(GTK_COMBO_BOX(combo), FALSE);
        hear_every_choice(combo, c);
        if (c->kind == ui_dropdown_combo) gtk_entry_set_width_chars(GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo))), 1);
        c->native->widget = combo;
        return combo;
    }
    case ui_edit: {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
        gtk_entry_set_has_frame(GTK_ENTRY(entry), TRUE);
        gtk_entry_set_text(GTK_ENTRY(entry), c->text.c_str());
        g_signal_connect(entry, "changed", G_CALLBACK(on_entry_changed), c);
        c->native->widget = entry;
        return entry;
    }
    case ui_check_box: {
        GtkWidget* check = c->text.empty() ? gtk_check_button_new() : gtk_check_button_new_with_label(c->text.c_str());
        g_signal_connect(check, "toggled", G_CALLBACK(on_toggled), c);
        c->native->widget = check;
        return check;
    }
    case ui_hscroll: {
        GtkAdjustment* adjustment = gtk_adjustment_new(0, 0, 101, 1, 10, 10);
        GtkWidget* bar = gtk_scrollbar_new(GTK_ORIENTATION_HORIZONTAL, adjustment);
        g_signal_connect(bar, "change-value", G_CALLBACK(on_change_value), c);
        g_signal_connect(bar, "button-release-event", G_CALLBACK(on_scroll_release), c);
        g_signal_connect(bar, "scroll-event", G_CALLBACK(on_wheel), c);
        c->native->widget = bar;
        return bar;
    }
    case ui_picture: {
        GtkWidget* image = gtk_image_new();
        c->native->widget = image;
        return image;
    }
    case ui_swatch: {
        GtkWidget* area = gtk_drawing_area_new();
        gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
        g_signal_connect(area, "draw", G_CALLBACK(on_swatch_draw), c);
        g_signal_connect(area, "button-release-event", G_CALLBACK(on_swatch_release), c);
        c->native->widget = area;
        return area;
    }
    default: return nullptr;
    }
}

}  // namespace

void ui_build_control(ui_dialog_record* d, ui_control_record* c)
{
    GtkWidget* outer = make_widget(c);
    if (!outer) return;
    c->native->outer = outer;
    int16_t height = c->height;
    if (is_combo(c) && height > k_dropdown_closed_height) height = k_dropdown_closed_height;
    int x = static_cast<int>(c->x * d->native->unit_x + 0.5);
    const int y = static_cast<int>(c->y * d->native->unit_y + 0.5);
    int width = static_cast<int>(c->width * d->native->unit_x + 0.5);
    const int pixel_height = static_cast<int>(height * d->native->unit_y + 0.5);
    // A right-aligned label that the desktop's font makes longer than its place
    // grows to the left, keeping clear of the field it names.
    if (c->kind == ui_label && (c->style & ui_style_right)) {
        gtk_widget_show(outer);  // a hidden widget measures as nothing
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_width(outer, &minimum, &natural);
        if (minimum > width) {
            x -= minimum - width;
            width = minimum;
        }
    }
    gtk_widget_set_size_request(outer, width, pixel_height);
    gtk_layout_put(GTK_LAYOUT(d->native->layout), outer, x, y);
    if (is_list(c)) ui_native_show_items(c);
    ui_native_show_value(c);
}

// Puts the record's value into the widget; the caller holds the dialog quiet.
void ui_native_show_value(ui_control_record* c)
{
    GtkWidget* w = c->native->widget;
    if (!w) return;
    gtk_widget_set_sensitive(c->native->outer, c->enabled ? TRUE : FALSE);
    gtk_widget_set_tooltip_text(c->native->outer, c->tooltip.empty() ? nullptr : c->tooltip.c_str());
    if (c->native->outer != w) gtk_widget_set_tooltip_text(w, c->tooltip.empty() ? nullptr : c->tooltip.c_str());
    switch (c->kind) {
    case ui_label: gtk_label_set_text(GTK_LABEL(w), c->text.c_str()); break;
    case ui_button:
    case ui_default_button: gtk_button_set_label(GTK_BUTTON(w), c->text.c_str()); break;
    case ui_group_box: gtk_frame_set_label(GTK_FRAME(w), c->text.c_str()); break;
    case ui_edit:
        if (c->text != gtk_entry_get_text(GTK_ENTRY(w))) gtk_entry_set_text(GTK_ENTRY(w), c->text.c_str());
        break;
    case ui_dropdown_combo: {
        GtkWidget* entry = gtk_bin_get_child(GTK_BIN(w));
        if (c->selection < 0 && c->text != gtk_entry_get_text(GTK_ENTRY(entry)))
            gtk_entry_set_text(GTK_ENTRY(entry), c->text.c_str());
        break;
    }
    case ui_check_box: gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c->checked ? TRUE : FALSE); break;
    case ui_hscroll: {
        GtkAdjustment* a = gtk_range_get_adjustment(GTK_RANGE(w));
        const int32_t page = c->scroll.page > 0 ? c->scroll.page : 1;
        gtk_adjustment_configure(a, c->scroll.position, c->scroll.minimum, c->scroll.maximum + 1, 1, page,
                                 c->scroll.page);
        break;
    }
    case ui_picture: {
        if (c->picture.empty()) {
            gtk_image_clear(GTK_IMAGE(w));
            break;
        }
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(c->picture.data(), GDK_COLORSPACE_RGB, TRUE, 8, c->picture_width,
                                                     c->picture_height, c->picture_width * 4, nullptr, nullptr);
        int width = 0, height = 0;
        gtk_widget_get_size_request(c->native->outer, &width, &height);
        GdkPixbuf* shown = pixbuf;
        if (width > 0 && height > 0 && (width != c->picture_width || height != c->picture_height))
            shown = gdk_pixbuf_scale_simple(pixbuf, width, height, GDK_INTERP_BILINEAR);
        gtk_image_set_from_pixbuf(GTK_IMAGE(w), shown);
        if (shown != pixbuf) g_object_unref(shown);
        g_object_unref(pixbuf);
        break;
    }
    case ui_swatch: gtk_widget_queue_draw(w); break;
    default: break;
    }
}

void ui_native_show_items(ui_control_record* c)
{
    GtkWidget* w = c->native->widget;
    if (!w) return;
    // Entries only ever go all at once or come one at a time at the end: one
    // more is one row more, not the whole list again (which made filling a
    // list of thousands of pictures take minutes).
    if (c->kind == ui_list_box) {
        GtkListStore* store = c->native->store;
        const std::size_t have =
            static_cast<std::size_t>(gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store), nullptr));
        std::size_t from = have;
        if (have + 1 != c->items.size()) {
            gtk_list_store_clear(store);
            from = 0;
        }
        for (std::size_t i = from; i < c->items.size(); ++i) {
            GtkTreeIter iter;
            gtk_list_store_insert_with_values(store, &iter, -1, 0, c->items[i].c_str(), -1);
        }
    } else if (is_combo(c)) {
        GtkTreeModel* model = gtk_combo_box_get_model(GTK_COMBO_BOX(w));
        const std::size_t have = static_cast<std::size_t>(gtk_tree_model_iter_n_children(model, nullptr));
        std::size_t from = have;
        if (have + 1 != c->items.size()) {
            gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(w));
            from = 0;
        }
        for (std::size_t i = from; i < c->items.size(); ++i)
            gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(w), c->items[i].c_str());
    }
    ui_native_show_selection(c);
}

void ui_native_show_selection(ui_control_record* c)
{
    GtkWidget* w = c->native->widget;
    if (!w) return;
    if (c->kind == ui_list_box) {
        GtkTreeSelection* selection = gtk_tree_view_get_selection(GTK_TREE_VIEW(w));
        if (c->selection < 0) {
            gtk_tree_selection_unselect_all(selection);
            return;
        }
        GtkTreePath* path = gtk_tree_path_new_from_indices(c->selection, -1);
        gtk_tree_selection_select_path(selection, path);
        gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(w), path, nullptr, FALSE, 0, 0);
        gtk_tree_path_free(path);
    } else if (is_combo(c)) {
        gtk_combo_box_set_active(GTK_COMBO_BOX(w), c->selection);
        if (c->kind == ui_dropdown_combo && c->selection < 0) {
            GtkWidget* entry = gtk_bin_get_child(GTK_BIN(w));
            gtk_entry_set_text(GTK_ENTRY(entry), c->text.c_str());
        }
    }
}
