// Opening a configuration file of any bytes, as the program does at start,
// reading its styles, and saving it back (which moves an unusable file aside).
#include "config/config_file.h"
#include "config/fluid_style.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::set_up();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    const std::string path = fuzz::write_scratch("wavelume.xml", data, size);
    config_doc* doc = config_open(path.c_str());
    char text[k_config_text_size];
    doc->get_text("xml.settings.text", text);
    const int styles = doc->get_int("xml.fluids.child_num");
    for (int n = 0; n < styles && n < 4; ++n) {
        read_style(doc, n, style_editor_form);
        read_style(doc, n, style_runtime_form);
    }
    int32_t index = -1;
    next_style(doc, &index);
    next_style(doc, &index);
    if (styles > 0) write_style(doc, 0, read_style(doc, 0, style_editor_form));
    // A save syncs the file to the disk, which is slow: a quarter of the inputs save.
    if (size % 4 == 0) config_save(doc, path.c_str());
    config_close(doc);
    return 0;
}
