// The XML document store on any text: parsing it, reading and changing it by
// paths, saving it and loading what was saved.
#include "config/config_doc.h"
#include "config/text_util.h"
#include "fuzz/fuzz_support.h"

#include <cctype>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::set_up();
    return 0;
}

namespace {

const char* const k_paths[] = {"xml.child_num", "xml.settings.text", "xml.settings.start", "xml.files.child_num",
                               "xml.files.path[1]", "xml.fluids.fluid[0].name", "xml.fluids.fluid[3].sprites.child_num"};

void read_all(config_doc* doc)
{
    char out[k_config_text_size];
    for (const char* path : k_paths) {
        doc->get_text(path, out);
        doc->get_int(path);
        doc->get_float(path);
    }
    // A short buffer cuts the text.
    char tiny[3];
    doc->get_text("xml.settings.text", tiny, sizeof tiny);
    if (std::strlen(tiny) > 2) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Past a megabyte only the node store's limit is tried, and that is slow.
    if (size > (1u << 20)) return 0;

    // The input's first line, up to 64 bytes, also names a node to set, and
    // the 300 bytes after it are its value.
    std::size_t line = 0;
    while (line < size && line < 64 && data[line] != '\n') ++line;
    const std::string path(reinterpret_cast<const char*>(data), line);
    const std::size_t value_at = line < size ? line + 1 : size;
    const std::string value(reinterpret_cast<const char*>(data) + value_at, std::min<std::size_t>(300, size - value_at));

    char* text = static_cast<char*>(mem_alloc(size ? size : 1));
    if (!text) return 0;
    if (size) std::memcpy(text, data, size);
    config_doc doc{};
    doc.load_text(text, static_cast<int32_t>(size));
    read_all(&doc);

    // A plain path (no index, no "any node", no count) names one node, the one
    // set, so what was set reads back, cut as the store cuts it.
    std::string lower = path;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool plain = path.find_first_of("[]") == std::string::npos && lower.find("child_num") == std::string::npos &&
                       path.find("..") == std::string::npos && !path.empty() && path.front() != '.' &&
                       path.back() != '.';
    if (doc.set_text(path.c_str(), value.c_str()) && plain) {
        char out[k_config_text_size];
        doc.get_text(path.c_str(), out);
        const std::string stored(value.c_str(), text_cut_length(value.c_str(), k_config_text_max));
        if (stored != out) {
            std::fprintf(stderr, "set \"%s\" to \"%s\", read back \"%s\"\n", path.c_str(), stored.c_str(), out);
            std::abort();
        }
    }
    doc.set_int("xml.settings.start", static_cast<int>(size));
    doc.set_text("xml.fluids.fluid[0]", nullptr);

    // A save syncs the file to the disk, which is slow: a quarter of the inputs save.
    const std::string saved = fuzz::scratch_path("saved.xml");
    if (size % 4 == 0 && doc.save(saved.c_str())) {
        config_doc again{};
        again.load_file(saved.c_str());
        read_all(&again);
        again.dispose();
    }
    doc.dispose();
    return 0;
}
