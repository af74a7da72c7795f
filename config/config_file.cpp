/*
 * Finds the configuration file's path, turns the file into a config_doc in memory, and saves and
 * frees such documents. config_open loads into a zeroed document and keeps it when the root "xml"
 * has a child; otherwise it closes that one and loads a heap copy of the built-in text.
 * config_save runs the same test on the file already on disk before it hands the writing to the
 * document.
 */
#include "config/config_file.h"

#include "diagnostics/memory.h"

#include <cstdio>
#include <cstring>
#include <new>

const char k_default_config[] =
    "<xml><folders></folders><files></files><settings>\t<detail>15000</detail>\t<sort>none</sort>"
    "\t<start>-1</start>\t<text>$shortname$ taken on $picdate$</text></settings><fluids>\t<fluid>"
    "<name>Shimmering Pool</name><imagewarp>reflective</imagewarp><border>reflect</border>"
    "<diffusion>5.000000</diffusion><viscosity>1.000000</viscosity><color>highlights</color>"
    "<bgcolor>0.000000 0.000000 0.000000</bgcolor><time>30</time><gravity>0.000000</gravity>"
    "<sprites><sprite>cross</sprite><sprite>flock</sprite><sprite>bubble</sprite>"
    "<sprite>matrix</sprite><sprite>vert_line</sprite><sprite>horz_line</sprite>"
    "<sprite>figure8</sprite><sprite>explosions</sprite></sprites></fluid></fluids></xml>";

static const char k_config_folder[] = "Wavelume";
static const char k_config_file[] = "wavelume.xml";

// snprintf returns the length the full text needs, so a result at or above the buffer size means
// the path was cut. A cut path or a missing folder falls through to the bare file name, which
// overwrites anything already put in out.
void config_find_path(char* out, std::size_t size)
{
    char folder[k_max_path];
    if (os_app_data_folder(folder, sizeof folder)) {
        char path[k_max_path];
        const int n = std::snprintf(path, sizeof path, "%s%c%s", folder, k_path_separator, k_config_folder);
        if (n > 0 && static_cast<std::size_t>(n) < sizeof path) {
            // An existing folder is fine; one that cannot be made shows at the first save.
            os_make_directory(path);
            const int m = std::snprintf(out, size, "%s%c%s", path, k_path_separator, k_config_file);
            if (m > 0 && static_cast<std::size_t>(m) < size) return;
        }
    }
    std::snprintf(out, size, "%s", k_config_file);
}

// No constructor runs; the zero fill gives the empty state the document's methods test for: a null
// root reads as empty text, a null lock is skipped, and a zero chunk_count makes set_text refuse.
static config_doc* new_doc()
{
    void* p = mem_alloc(sizeof(config_doc));
    if (!p) throw std::bad_alloc();
    std::memset(p, 0, sizeof(config_doc));
    return static_cast<config_doc*>(p);
}

// A root named otherwise than "xml" makes a document read nothing too.
static bool usable(config_doc* doc) { return doc->get_int("xml.child_num") != 0; }

config_doc* config_open(const char* path)
{
    config_doc* doc = new_doc();
    doc->load_file(path);
    if (usable(doc)) {
        if (doc->partial)
            std::fprintf(stderr, "%s is too large to be read whole; only its first part is used, and it is not saved\n",
                         path);
        return doc;
    }
    config_close(doc);
    // The default has no file of its own, so nothing writes over the user's file
    // but the settings dialog.
    if (os_file_exists(path))
        std::fprintf(stderr, "%s cannot be used as a configuration; the built-in settings apply\n", path);

    doc = new_doc();
    const std::size_t length = sizeof k_default_config - 1;
    // load_text keeps the buffer it is given, so the constant array has to be copied to the heap
    // first. The length leaves out the terminating zero.
    char* copy = static_cast<char*>(mem_alloc(length));
    if (!copy) {
        mem_free(doc);
        throw std::bad_alloc();
    }
    std::memcpy(copy, k_default_config, length);
    doc->load_text(copy, static_cast<int32_t>(length));
    return doc;
}

bool config_save(config_doc* doc, const char* path)
{
    if (os_file_exists(path)) {
        config_doc* old = new_doc();
        old->load_file(path);
        const bool keep = !usable(old);
        config_close(old);
        if (keep) {
            char aside[k_max_path];
            const int n = std::snprintf(aside, sizeof aside, "%s.bad", path);
            // The rename is tried only when the whole name fitted. If either step fails, returning
            // here leaves the file on disk as it was.
            if (n <= 0 || static_cast<std::size_t>(n) >= sizeof aside || !os_rename_file(path, aside)) {
                std::fprintf(stderr, "%s cannot be used as a configuration and cannot be moved aside; it is not saved over\n",
                             path);
                return false;
            }
            std::fprintf(stderr, "%s could not be used as a configuration; it is kept as %s\n", path, aside);
        }
    }
    return doc->save(path);
}

void config_close(config_doc* doc)
{
    if (!doc) return;
    doc->dispose();
    mem_free(doc);
}
