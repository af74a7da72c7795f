#include "config/config_file.h"
#include "host/corvane.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {
// Points the application-data folder at a temporary one for the test's duration,
// so no test ever touches the user's own configuration.
struct config_home {
    temp_folder folder;
    std::string saved;
    bool had = false;
    config_home()
    {
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            saved = old;
            had = true;
        }
        setenv("XDG_CONFIG_HOME", folder.path.c_str(), 1);
    }
    ~config_home()
    {
        if (had) setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    std::string file() const { return folder / "Wavelume/wavelume.xml"; }
};

std::string text_of(config_doc* doc, const char* path)
{
    char out[k_config_text_size];
    return doc->get_text(path, out);
}
}  // namespace

TEST(config_file, first_start_uses_the_default_and_writes_nothing)
{
    config_home home;
    cls_corvane app;
    app.init();
    ASSERT_NE(app.config, nullptr);
    EXPECT_EQ(std::string(app.config_path), home.file());
    EXPECT_TRUE(std::filesystem::is_directory(home.folder / "Wavelume"));
    EXPECT_FALSE(std::filesystem::exists(home.file()));
    EXPECT_EQ(app.config->length, 673);
    EXPECT_EQ(app.config->file_name[0], 0);
    EXPECT_EQ(text_of(app.config, "xml.settings.text"), "$shortname$ taken on $picdate$");
    EXPECT_EQ(app.config->get_int("xml.fluids.child_num"), 1);

    // The first save creates the file in the folder made at start.
    ASSERT_TRUE(app.config->save(app.config_path));
    test_doc saved(read_bytes(home.file()));
    EXPECT_EQ(saved.get("xml.settings.detail"), "15000");
}

TEST(config_file, a_missing_configuration_home_is_made_so_the_first_save_lands)
{
    config_home home;
    const std::string nested = home.folder / "not/yet/there";
    setenv("XDG_CONFIG_HOME", nested.c_str(), 1);
    cls_corvane app;
    app.init();
    EXPECT_EQ(std::string(app.config_path), nested + "/Wavelume/wavelume.xml");
    EXPECT_TRUE(app.config->save(app.config_path));
    EXPECT_TRUE(std::filesystem::exists(app.config_path));
}

TEST(config_file, unusable_files_give_way_to_the_default)
{
    const char* const unusable[] = {"", "<xml></xml>\r\n", "<config><settings></settings></config>", "garbage"};
    for (const char* text : unusable) {
        config_home home;
        write_bytes(home.file(), text);
        cls_corvane app;
        app.init();
        EXPECT_EQ(app.config->length, 673) << text;
        EXPECT_EQ(read_bytes(home.file()), text);  // left alone until the next save

        // Saving over it keeps it aside, byte for byte.
        ASSERT_TRUE(config_save(app.config, app.config_path)) << text;
        EXPECT_EQ(read_bytes(home.file() + ".bad"), text);
        EXPECT_EQ(test_doc(read_bytes(home.file())).get("xml.settings.detail"), "15000") << text;
    }
}

TEST(config_file, saving_over_a_usable_file_keeps_nothing_aside)
{
    config_home home;
    write_bytes(home.file(), "<xml><folders></folders></xml>");
    cls_corvane app;
    app.init();
    app.config->set_text("xml.settings.sort", "none");
    ASSERT_TRUE(config_save(app.config, app.config_path));
    EXPECT_FALSE(std::filesystem::exists(home.file() + ".bad"));
    EXPECT_EQ(test_doc(read_bytes(home.file())).get("xml.settings.sort"), "none");
}

TEST(config_file, a_root_with_any_child_is_kept)
{
    config_home home;
    write_bytes(home.file(), "<xml><folders></folders></xml>");
    cls_corvane app;
    app.init();
    EXPECT_EQ(std::string(app.config->file_name), home.file());
    EXPECT_EQ(text_of(app.config, "xml.child_num"), "1");
    EXPECT_EQ(text_of(app.config, "xml.settings.sort"), "");
    EXPECT_EQ(text_of(app.config, "xml.settings.text"), "");
    EXPECT_EQ(app.config->get_int("xml.fluids.child_num"), 0);

    // init again starts afresh from the file.
    app.config->set_text("xml.settings.sort", "none");
    app.init();
    EXPECT_EQ(text_of(app.config, "xml.settings.sort"), "");
}

TEST(config_file, without_an_application_data_folder_the_bare_name_is_used)
{
    const std::string old_xdg = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    const std::string old_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("HOME");
    char path[k_max_path];
    config_find_path(path, sizeof path);
    EXPECT_STREQ(path, "wavelume.xml");
    if (!old_xdg.empty()) setenv("XDG_CONFIG_HOME", old_xdg.c_str(), 1);
    if (!old_home.empty()) setenv("HOME", old_home.c_str(), 1);
}
