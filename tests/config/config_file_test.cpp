/*
 * Checks where the configuration file is looked for, when a start falls back on the built-in
 * default, and what a save leaves on disk. Tests that start the application first build a
 * config_home, so that init resolves its path inside a fresh temporary folder, and then compare
 * app.config and app.config_path with the files there. That redirection is process-wide, so the
 * config_home must exist before init and stay until the last check on disk.
 */
#include "config/config_file.h"
#include "host/corvane.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {
// Points the application-data folder at a temporary one for the test's duration,
// so no test ever touches the user's own configuration.
struct config_home {
    temp_folder folder;
#ifdef _WIN32
    config_home() { os_set_app_data_folder_for_test(folder.path.string().c_str()); }
    ~config_home() { os_set_app_data_folder_for_test(nullptr); }
    void point_at(const std::string& other) { os_set_app_data_folder_for_test(other.c_str()); }
#else
    // Has to be declared after folder, because members are initialised in declaration order and
    // this one reads folder.path.
    scoped_environment xdg{"XDG_CONFIG_HOME", folder.path.c_str()};
    void point_at(const std::string& other) { os_set_environment("XDG_CONFIG_HOME", other.c_str()); }
#endif
    std::string file() const { return (folder.path / "Wavelume" / "wavelume.xml").string(); }
};

std::string text_of(config_doc* doc, const char* path)
{
    // The std::string result copies the text before this buffer goes out of scope. A path the
    // document lacks reads as an empty string.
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
    // The unusable-files test recognises the default by this same length, so a change to the
    // default text has to update both.
    EXPECT_EQ(app.config->length, 673);
    // An empty file_name marks a document that came from the default; one loaded from disk carries
    // its path.
    EXPECT_EQ(app.config->file_name[0], 0);
    EXPECT_EQ(text_of(app.config, "xml.settings.text"), "$shortname$ taken on $picdate$");
    EXPECT_EQ(app.config->get_int("xml.fluids.child_num"), 1);

    // The first save creates the file in the folder made at start.
    ASSERT_TRUE(app.config->save(app.config_path));
    // Parsed afresh from the bytes on disk, so the check does not lean on the document in memory.
    test_doc saved(read_bytes(home.file()));
    EXPECT_EQ(saved.get("xml.settings.detail"), "15000");
}

// The XDG config home need not exist yet and is made; the system's
// application-data folder always exists, and when it does not, the save fails
// and says so, losing nothing.
TEST(config_file, a_missing_configuration_home_is_made_so_the_first_save_lands)
{
    config_home home;
    const std::string nested = (home.folder.path / "not" / "yet" / "there").string();
    home.point_at(nested);
    cls_corvane app;
    app.init();
    EXPECT_EQ(std::string(app.config_path), (std::filesystem::path(nested) / "Wavelume" / "wavelume.xml").string());
#ifdef _WIN32
    EXPECT_FALSE(app.config->save(app.config_path));
    EXPECT_FALSE(std::filesystem::exists(nested));
#else
    EXPECT_TRUE(app.config->save(app.config_path));
    EXPECT_TRUE(std::filesystem::exists(app.config_path));
#endif
}

TEST(config_file, unusable_files_give_way_to_the_default)
{
    // In order: an empty file, the right root with no child, a wrong root that does have a child,
    // and text with no markup.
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
    // The loaded file has no settings node, so set_text must create the whole path for the value
    // to reach the saved file.
    app.config->set_text("xml.settings.sort", "none");
    // Uses config_save, the call that makes the .bad copy in the test above, so its absence here
    // comes from the file being usable.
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
    // Missing values are not filled in from the default: settings.text is empty here, and
    // fluids.child_num is 0 where the default gives 1.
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
#ifdef _WIN32
    config_home home;
    home.point_at("");
#else
    // Both variables have to go, since the XDG rules fall back on a folder under HOME when the
    // first is unset.
    scoped_environment xdg("XDG_CONFIG_HOME", nullptr);
    scoped_environment user_home("HOME", nullptr);
#endif
    char path[k_max_path];
    config_find_path(path, sizeof path);
    EXPECT_STREQ(path, "wavelume.xml");
}
