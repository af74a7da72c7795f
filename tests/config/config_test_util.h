// Helpers for the configuration tests: documents from literal text, whole files
// as bytes.
#pragma once

#include "config/config_doc.h"
#include "diagnostics/memory.h"
#include "tests/test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// A document parsed from `text`, freed at the end of the scope.
struct test_doc {
    config_doc doc{};
    explicit test_doc(const std::string& text = std::string())
    {
        char* copy = static_cast<char*>(mem_alloc_or_throw(text.size() + 1));
        std::memcpy(copy, text.data(), text.size());
        doc.load_text(copy, static_cast<int32_t>(text.size()));
    }
    ~test_doc() { doc.dispose(); }
    test_doc(const test_doc&) = delete;
    test_doc& operator=(const test_doc&) = delete;

    std::string get(const char* path)
    {
        char out[k_config_text_size];
        return doc.get_text(path, out);
    }
    config_doc* operator->() { return &doc; }
};

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Saves the document to a file in `folder` and returns the bytes written.
inline std::string saved_bytes(config_doc* doc, const temp_folder& folder)
{
    const std::string file = folder / "saved.xml";
    doc->save(file.c_str());
    return read_bytes(file);
}
