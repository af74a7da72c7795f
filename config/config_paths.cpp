// Dotted paths into the configuration document: "xml.files.path[3]" names the
// fourth "path" under "files" under the root "xml". Names match without regard to
// ASCII case; an empty name matches any node; a last component "child_num" counts.
#include "config/config_doc.h"

#include "config/node_store.h"
#include "config/text_util.h"
#include "diagnostics/console_log.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

static constexpr int k_max_components = 32;

namespace {
struct path_component {
    const char* name;
    std::size_t name_length;
    long index;  // 0 without brackets
};

struct doc_lock {
    os_lock* lock;
    explicit doc_lock(os_lock* l) : lock(l)
    {
        if (lock) os_lock_enter(lock);
    }
    ~doc_lock()
    {
        if (lock) os_lock_leave(lock);
    }
};
}  // namespace

// Splits a path into its components; false when it names no possible node (a
// name over 255 characters, a bad index, too many components).
static bool split_path(const char* path, path_component* out, int* count)
{
    *count = 0;
    const char* p = path;
    for (;;) {
        if (*count == k_max_components) return false;
        path_component& c = out[(*count)++];
        c.name = p;
        while (*p && *p != '.' && *p != '[') ++p;
        c.name_length = static_cast<std::size_t>(p - c.name);
        if (c.name_length > k_config_path_component_max) return false;
        c.index = 0;
        if (*p == '[') {
            ++p;
            int digits = 0;
            while (*p >= '0' && *p <= '9') {
                if (++digits > k_config_index_digits_max) return false;
                c.index = c.index * 10 + (*p - '0');
                ++p;
            }
            if (digits == 0 || *p != ']') return false;
            ++p;
            if (*p && *p != '.') return false;
        }
        if (*p == 0) return true;
        ++p;  // the "." before the next component
    }
}

static bool is_child_num(const path_component& c)
{
    return text_equal_nocase_n(c.name, c.name_length, "child_num");
}

// The (index + 1)-th node of the component's name in the list starting at `first`.
static config_node* find_node(config_node* first, const path_component& c)
{
    long seen = 0;
    for (config_node* node = first; node; node = node->next_sibling) {
        if (c.name_length && !text_equal_nocase_n(c.name, c.name_length, node->name)) continue;
        if (seen++ == c.index) return node;
    }
    return nullptr;
}

static void copy_cut(char* out, std::size_t out_size, const char* text)
{
    if (out_size == 0) return;
    const std::size_t n = text ? text_cut_length(text, out_size - 1) : 0;
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

char* config_doc::get_text(const char* path, char* out, std::size_t out_size)
{
    copy_cut(out, out_size, "");
    path_component parts[k_max_components];
    int count = 0;
    if (!path || !split_path(path, parts, &count)) return out;

    doc_lock guard(lock);
    config_node* list = root;
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        if (last && is_child_num(parts[i])) {
            int children = 0;
            for (config_node* node = list; node; node = node->next_sibling) ++children;
            char number[16];
            std::snprintf(number, sizeof number, "%d", children);
            copy_cut(out, out_size, number);
            return out;
        }
        config_node* node = find_node(list, parts[i]);
        if (!node) return out;
        if (last) {
            copy_cut(out, out_size, node->text);
            return out;
        }
        list = node->first_child;
    }
    return out;
}

int config_doc::get_int(const char* path)
{
    char buffer[k_config_text_size];
    get_text(path, buffer, sizeof buffer);
    // "%d" semantics, with out-of-range numbers held at the limits.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(buffer, &end, 10);
    if (end == buffer) return 0;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

float config_doc::get_float(const char* path)
{
    char buffer[k_config_text_size];
    get_text(path, buffer, sizeof buffer);
    char* end = nullptr;
    const float value = std::strtof(buffer, &end);
    // "nan", "inf" and numbers beyond the 32-bit range are no numbers to the
    // fluid: they would spread through the grid and never leave it.
    return end == buffer || !std::isfinite(value) ? 0.0f : value;
}

static void unlink_node(config_doc* doc, config_node* node)
{
    config_node* parent = node->parent;
    if (!parent) {
        doc->root = nullptr;
        return;
    }
    config_node* previous = nullptr;
    for (config_node* c = parent->first_child; c && c != node; c = c->next_sibling) previous = c;
    if (previous) previous->next_sibling = node->next_sibling;
    else parent->first_child = node->next_sibling;
    if (parent->last_child == node) parent->last_child = previous;
    node->next_sibling = nullptr;
    node->parent = nullptr;
}

// Gives a node its new text, over the old one when that is long enough (so that a
// value rewritten again and again, like the resume position, does not fill the
// store).
static bool assign_text(config_node_store* store, config_node* node, const char* value, std::size_t n)
{
    if (node->text && std::strlen(node->text) >= n) {
        std::memcpy(node->text, value, n);
        node->text[n] = 0;
        return true;
    }
    char* copy = node_store_copy_text(store, value, n);
    if (!copy) return false;
    node->text = copy;
    return true;
}

bool config_doc::set_text(const char* path, const char* value)
{
    if (!path) return false;
    if (value && std::strchr(value, '<')) {
        log_warning("configuration text for %s refused: it holds \"<\"", path);
        return false;
    }
    const std::size_t value_length = value ? text_cut_length(value, k_config_text_max) : 0;

    path_component parts[k_max_components];
    int count = 0;
    if (!split_path(path, parts, &count)) return false;

    doc_lock guard(lock);
    if (store.chunk_count == 0) return false;  // never loaded

    const bool counting = is_child_num(parts[count - 1]);
    const int wanted = counting ? count - 1 : count;  // components that must exist

    // Follow the nodes that exist.
    config_node* parent = nullptr;
    config_node* list = root;
    config_node* found = nullptr;
    int i = 0;
    for (; i < wanted; ++i) {
        found = find_node(list, parts[i]);
        if (!found) break;
        if (i < wanted - 1) {
            parent = found;
            list = found->first_child;
        }
    }

    if (i == wanted) {
        if (counting) return true;
        if (!value) {
            unlink_node(this, found);
            return true;
        }
        return assign_text(&store, found, value, value_length);
    }

    // Make the missing ones; a removal need not make the node it removes.
    const int make_to = value || counting ? wanted : wanted - 1;
    if (i == 0 && root) return false;  // the root has another name
    if (i >= make_to) return true;     // removing what is not there
    for (int k = i; k < make_to; ++k) {
        if (parts[k].name_length == 0) return false;  // "any node" cannot be made
    }

    const node_store_mark mark = node_store_get_mark(&store);
    config_node* first = nullptr;
    config_node* tail = nullptr;
    for (int k = i; k < make_to; ++k) {
        config_node* node = node_store_new_node(&store);
        char* name = node ? node_store_copy_text(&store, parts[k].name, parts[k].name_length) : nullptr;
        if (!name) {
            node_store_rollback(&store, mark);
            return false;
        }
        node->name = name;
        if (tail) node_link_child(tail, node);
        else first = node;
        tail = node;
    }
    if (value && make_to == wanted) {
        tail->text = node_store_copy_text(&store, value, value_length);
        if (!tail->text) {
            node_store_rollback(&store, mark);
            return false;
        }
    }

    if (i == 0) root = first;
    else node_link_child(parent, first);
    return true;
}

bool config_doc::set_int(const char* path, int value)
{
    char number[16];
    std::snprintf(number, sizeof number, "%d", value);
    return set_text(path, number);
}
