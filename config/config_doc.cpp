// Loading, saving and disposing of the configuration document. Path lookups and
// changes are in config_paths.cpp.
#include "config/config_doc.h"

#include "config/node_store.h"
#include "diagnostics/memory.h"

#include <cstdio>
#include <cstring>
#include <new>

static constexpr std::size_t k_text_padding = 10;

namespace {
// Holds the document's lock for one access; a document never loaded has none.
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

// ---------------------------------------------------------------------------
// Loading

void config_doc::load_file(const char* path)
{
    if (!lock) lock = os_lock_create();
    if (!lock) throw std::bad_alloc();
    // A name that does not fit is not recorded: saving to a cut name would write
    // somewhere else.
    if (std::strlen(path) < sizeof file_name) std::strcpy(file_name, path);
    else file_name[0] = 0;

    std::size_t size = 0;
    char* source = static_cast<char*>(os_read_file(path, k_config_file_max, &size));
    if (!source) size = 0;
    load_text(source, static_cast<int32_t>(size));
}

// Where an attribute's value starts: at the double quote after its "=". An
// attribute without "=" or without a quoted value gets the empty text.
static char* attribute_value(char* b, int32_t space, int32_t n, char* empty, bool* quoted)
{
    *quoted = false;
    int32_t e = space + 1;
    while (e < n && b[e] != '=' && b[e] != '>') ++e;
    if (e >= n || b[e] != '=') return empty;
    while (e < n && b[e] != '"' && b[e] != '>') ++e;
    if (e >= n || b[e] != '"') return empty;
    *quoted = true;
    return b + e;
}

// The n-th double quote from position `from`, or n when there are fewer.
static int32_t nth_quote(const char* b, int32_t from, int32_t n, int count)
{
    for (int32_t q = from; q < n; ++q) {
        if (b[q] == '"' && --count == 0) return q;
    }
    return n;
}

// Ends every name and text in place, parents before children, in document order.
static void terminate_texts(config_node* root)
{
    config_node* node = root;
    while (node) {
        char* p = node->name;
        while (*p && *p != '=' && *p != '>' && *p != ' ') ++p;
        *p = 0;
        if (node->text) {
            if (node->text[0] == '"') {
                // A quoted text ends at its closing quote, but never runs on into
                // markup when that quote is missing.
                ++node->text;
                p = node->text;
                while (*p && *p != '"' && *p != '<') ++p;
            } else {
                p = node->text;
                while (*p && *p != '<') ++p;
            }
            *p = 0;
        }
        if (node->first_child) {
            node = node->first_child;
            continue;
        }
        while (node && !node->next_sibling) node = node->parent;
        if (node) node = node->next_sibling;
    }
}

static void parse(config_doc* doc)
{
    char* const b = doc->text;
    const int32_t n = doc->length;
    char* const empty = b + n;  // a zero byte of the padding
    config_node* current = nullptr;

    for (int32_t pos = 0; pos < n; ++pos) {
        if (current && !current->text) current->text = b + pos;
        if (b[pos] != '<') continue;

        if (b[pos + 1] == '?') {
            int32_t q = pos + 2;
            while (q < n && !(b[q] == '>' && b[q - 1] == '?')) ++q;
            pos = q;
            continue;
        }
        if (b[pos + 1] == '/') {
            // Any end tag closes the innermost open element; one with nothing
            // open is ignored.
            if (current) current = current->parent;
            while (pos < n && b[pos] != '>') ++pos;
            continue;
        }

        config_node* node = node_store_new_node(&doc->store);
        if (!node) {
            doc->partial = true;  // a full store keeps the tree read so far
            break;
        }
        node->name = b + pos + 1;
        if (!doc->root) doc->root = node;
        else if (current) node_link_child(current, node);
        // Otherwise a second top-level element: left unlinked, so it and all it
        // holds are dropped.
        current = node;

        int32_t q = pos + 1;
        while (q < n && b[q] != '>') {
            // A run of spaces counts once: its last space starts the attribute.
            if (b[q] == ' ' && b[q + 1] != '>' && b[q + 1] != ' ') {
                config_node* attribute = node_store_new_node(&doc->store);
                if (!attribute) {
                    doc->partial = true;
                    q = n;
                    break;
                }
                bool quoted = false;
                attribute->name = b + q + 1;
                attribute->text = attribute_value(b, q, n, empty, &quoted);
                node_link_child(node, attribute);
                if (quoted) q = nth_quote(b, q, n, 2);
                if (q >= n) break;
            }
            ++q;
        }
        pos = q;
    }
    terminate_texts(doc->root);
}

void config_doc::load_text(char* source, int32_t source_length)
{
    if (!lock) lock = os_lock_create();
    if (!lock) {
        mem_free(source);
        throw std::bad_alloc();
    }
    if (source_length < 0 || !source) source_length = 0;
    const std::size_t size = static_cast<std::size_t>(source_length) + k_text_padding;
    char* buffer = static_cast<char*>(mem_alloc(size));
    if (!buffer) {
        mem_free(source);
        throw std::bad_alloc();
    }
    std::memset(buffer, 0, size);
    if (source_length) std::memcpy(buffer, source, static_cast<std::size_t>(source_length));
    mem_free(source);

    mem_free(text);
    text = buffer;
    length = source_length;
    root = nullptr;
    partial = false;
    node_store_create(&store);
    parse(this);
}

// ---------------------------------------------------------------------------
// Saving

// Visits the tree in document order: `open` for each start tag with its text,
// `close` for each end tag.
template <typename open_fn, typename close_fn>
static void walk_tree(const config_node* root, open_fn open, close_fn close)
{
    const config_node* node = root;
    while (node) {
        open(node);
        if (node->first_child) {
            node = node->first_child;
            continue;
        }
        close(node);
        while (!node->next_sibling) {
            node = node->parent;
            if (!node) return;
            close(node);
        }
        node = node->next_sibling;
    }
}

// Texts are written exactly as stored; only the line break after each end tag is
// the file's carriage return and line feed.
static std::size_t write_tree(const config_node* root, char* out)
{
    std::size_t size = 0;
    auto put = [&](const char* s, std::size_t n) {
        if (out) std::memcpy(out + size, s, n);
        size += n;
    };
    walk_tree(
        root,
        [&](const config_node* node) {
            put("<", 1);
            put(node->name, std::strlen(node->name));
            put(">", 1);
            if (node->text) put(node->text, std::strlen(node->text));
        },
        [&](const config_node* node) {
            put("</", 2);
            put(node->name, std::strlen(node->name));
            put(">\r\n", 3);
        });
    return size;
}

bool config_doc::save(const char* path)
{
    doc_lock guard(lock);
    const char* target = path ? path : file_name;
    if (!target[0] || partial) return false;

    const std::size_t size = write_tree(root, nullptr);
    char* bytes = static_cast<char*>(mem_alloc(size + 1));
    if (!bytes) return false;
    write_tree(root, bytes);
    const bool written = os_write_file_atomic(target, bytes, size);
    mem_free(bytes);
    return written;
}

// ---------------------------------------------------------------------------

void config_doc::dispose()
{
    os_lock* held = lock;
    if (held) os_lock_enter(held);
    mem_free(text);
    text = nullptr;
    length = 0;
    node_store_discard(&store);
    root = nullptr;
    lock = nullptr;
    if (held) {
        os_lock_leave(held);
        os_lock_destroy(held);
    }
}
