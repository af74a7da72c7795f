// The registered window classes, on both platforms: the program's own record of
// each, which the machine's registration (its atom) goes with.
#include "platform/window_internal.h"

#include <cstring>

namespace {

// Keeps registered classes in a fixed table where a nonzero atom marks a slot as taken;
// registration refuses bad or duplicate names, then fills the first free slot once the machine
// grants an atom.
constexpr int k_max_classes = 16;
window_class_entry g_classes[k_max_classes];

}  // namespace

const window_class_entry* window_find_class(const char* name)
{
    if (!name) return nullptr;
    for (const window_class_entry& c : g_classes)
        if (c.atom && std::strcmp(c.name, name) == 0) return &c;
    return nullptr;
}

uint16_t window_register_class(const window_class* description)
{
    if (!description->name || !description->name[0] || !description->procedure) return 0;
    // The name must fit with its terminator for the strcpy below: 63 characters pass, 64 are
    // refused.
    if (std::strlen(description->name) >= sizeof g_classes[0].name) return 0;
    if (window_find_class(description->name)) return 0;
    for (int i = 0; i < k_max_classes; ++i) {
        window_class_entry& c = g_classes[i];
        if (c.atom) continue;
        const uint16_t atom = window_machine_register_class(description, i);
        // Nothing has been written yet, so a refusal leaves the slot free.
        if (!atom) return 0;
        c.description = *description;
        std::strcpy(c.name, description->name);
        // The copied description still points at the caller's string; the entry's own copy
        // outlives it.
        c.description.name = c.name;
        c.atom = atom;
        return atom;
    }
    return 0;
}
