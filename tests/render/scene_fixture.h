// A run without a window for the scene and frame-update tests: the host record
// with a driven frame timer, a scratch stack and a log that records, and an
// application object over a configuration document given as text.
#pragma once

#include "config/config_doc.h"
#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/host_settings.h"
#include "host/random.h"
#include "host/scratch_stack.h"
#include "tests/test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace scene_fixture {

namespace fs = std::filesystem;

struct style_spec {
    // The defaults describe a still style with neither warp nor diffusion. Tests change just the
    // fields they are about.
    std::string imagewarp = "none";
    std::string color = "highlights";
    std::string border = "reflect";
    int time = 30;
    float gravity = 0.0f;
    float diffusion = 0.0f;
    std::vector<std::string> sprites;
};

inline std::string style_xml(const style_spec& s)
{
    // Names are pasted in without escaping, so they must not contain XML's special characters.
    // Floats are written by std::to_string with six decimals, 2.5 as 2.500000.
    std::string sprites;
    for (const std::string& k : s.sprites) sprites += "<sprite>" + k + "</sprite>";
    return "<fluid><name>Test</name><imagewarp>" + s.imagewarp + "</imagewarp><border>" + s.border +
           "</border><diffusion>" + std::to_string(s.diffusion) +
           "</diffusion><viscosity>1.000000</viscosity><color>" + s.color +
           "</color><bgcolor>0.000000 0.000000 0.000000</bgcolor><time>" + std::to_string(s.time) +
           "</time><gravity>" + std::to_string(s.gravity) + "</gravity><sprites>" + sprites + "</sprites></fluid>";
}

struct config_setup {
    std::vector<std::string> files;
    int detail = 15000;
    std::string start = "-1";
    std::vector<style_spec> styles = {style_spec{}};
};

inline std::string config_xml(const config_setup& c)
{
    // The folder list stays empty and the sorting is "none", so the catalogue holds the listed
    // files in the order given and tests can compare a position with an index into files.
    std::string files, styles;
    for (const std::string& f : c.files) files += "<path>" + f + "</path>";
    for (const style_spec& s : c.styles) styles += style_xml(s);
    return "<xml><folders></folders><files>" + files + "</files><settings><detail>" + std::to_string(c.detail) +
           "</detail><sort>none</sort><start>" + c.start +
           "</start><text>$shortname$</text></settings><fluids>" + styles + "</fluids></xml>";
}

class scene_env : public testing::Test {
protected:
    // g_host is shared by the whole test program, so its record is saved before the setup changes
    // it and put back as the last step of the teardown.
    host_settings saved{};
    frame_timer timer{};
    console_log* log = nullptr;
    std::unique_ptr<cls_corvane> app;
    config_doc doc{};
    // Members are initialised in the order declared, so the temporary folder must stand before the
    // path taken from it.
    temp_folder place;
    const fs::path folder{place.path};

    void SetUp() override
    {
        saved = *g_host;
        g_host->timer = &timer;
        g_host->mode = run_saver;
        g_host->back_buffer_width = 1280;
        g_host->back_buffer_height = 1024;
        g_host->scratch = scratch_create();
        log = new console_log{};
        ASSERT_TRUE(log_open_file(log, (folder / "test.log").string().c_str()));
        g_host->log = log;
        app = std::make_unique<cls_corvane>();
        g_host->application = app.get();
        // A fixed seed makes the picture choices repeat from run to run.
        random_seed(1);
    }

    void TearDown() override
    {
        // The application is released and destroyed before the document, the scratch stack and the
        // log that it was given. The null checks cover a setup that stopped early.
        if (app) app->release();
        app.reset();
        doc.dispose();
        scratch_destroy(g_host->scratch);
        if (log) {
            log_close_file(log);
            delete log;
        }
        *g_host = saved;
    }

    // Loads the configuration, saved to a file of its own in the test folder.
    void configure(const config_setup& setup)
    {
        // Disposing of the old document lets a test configure several times. The application keeps
        // a pointer to doc itself, so it sees the new content without being rebuilt.
        doc.dispose();
        const std::string text = config_xml(setup);
        // The document is handed a block from the program's own allocator, and nothing in this
        // fixture frees it afterwards.
        char* copy = static_cast<char*>(mem_alloc_or_throw(text.size() + 1));
        std::memcpy(copy, text.data(), text.size());
        doc.load_text(copy, static_cast<int32_t>(text.size()));
        std::snprintf(doc.file_name, sizeof doc.file_name, "%s", (folder / "wavelume.xml").string().c_str());
        app->config = &doc;
    }

    std::string write_file(const std::string& name, const std::vector<unsigned char>& bytes)
    {
        // The stream closes on return, so the bytes are on disk before a build opens the returned
        // path. Binary mode keeps line-end bytes in pictures unchanged.
        const fs::path path = folder / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path.string();
    }

    std::string setting(const char* path)
    {
        char out[k_config_text_size];
        return doc.get_text(path, out);
    }

    // True when some line of the log holds `text`.
    bool logged(const char* text) const
    {
        for (const auto& line : log->lines)
            if (std::strstr(line, text)) return true;
        return false;
    }
};

}  // namespace scene_fixture
