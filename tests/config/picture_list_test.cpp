#include "config/picture_list.h"
#include "diagnostics/console_log.h"
#include "host/host_settings.h"
#include "platform/os.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
// A picture tree in a temporary folder, a configuration naming its sources, and
// the start directory set elsewhere unless a test says otherwise.
struct catalogue : testing::Test {
    temp_folder tree;
    picture_list list{};
    char saved_start[k_max_path];

    void SetUp() override
    {
        std::memcpy(saved_start, g_host->start_directory, sizeof saved_start);
        std::snprintf(g_host->start_directory, sizeof g_host->start_directory, "%s",
                      (tree.path.root_path() / "nonexistent-start").string().c_str());
    }
    void TearDown() override
    {
        free_picture_list(&list);
        std::memcpy(g_host->start_directory, saved_start, sizeof saved_start);
    }

    // The content is irrelevant to these tests, where pictures are told apart by name. Missing
    // parent folders are created by write_bytes.
    void file(const std::string& name) { write_bytes(tree / name, "x"); }

    // Whether links can be made here; a test that needs them skips without.
    bool links() const { return can_make_symlinks(tree); }

    // A link at `name` to the tree's folder `target`.
    void link(const std::string& name, const std::string& target)
    {
        fs::create_directories(fs::path(tree / name).parent_path());
        fs::create_directory_symlink(tree.path / target, tree.path / name);
    }

    // Levels l0 to l<levels>, each with links "a" and "b" to the next and the last
    // holding x.jpg: 2^levels routes to one picture. Returns the first route.
    std::string lattice(int levels)
    {
        file("l" + std::to_string(levels) + "/x.jpg");
        std::string route = "l0/";
        for (int i = 0; i < levels; ++i) {
            for (const char* name : {"a", "b"}) link("l" + std::to_string(i) + "/" + name, "l" + std::to_string(i + 1));
            route += "a/";
        }
        return route + "x.jpg";
    }

    // Files and folders alike are listed as paths under the files element, so the list builder has
    // to find out which is which.
    std::string config(const std::vector<std::string>& sources, const char* sort, const char* start)
    {
        std::string text = "<xml><folders></folders><files>";
        for (const std::string& s : sources) text += "<path>" + s + "</path>";
        return text + "</files><settings><sort>" + sort + "</sort><start>" + start + "</start></settings></xml>";
    }

    void rebuild(const std::vector<std::string>& sources, const char* sort = "none", const char* start = "first",
                 const std::atomic<int32_t>* cancel = nullptr)
    {
        // The document is freed on return while the list is read afterwards, so the list may not
        // keep pointers into the document's text.
        test_doc doc(config(sources, sort, start));
        rebuild_picture_list(&list, &doc.doc, 12.5f, cancel);
    }

    // The pictures in the order they are shown, with the tree's folder taken off
    // and written with '/' between folders.
    std::vector<std::string> shown() const
    {
        std::vector<std::string> out;
        const std::string prefix = tree.path.string() + k_path_separator;
        for (uint32_t n = 0; n < list.count; ++n) {
            std::string p = list.paths[list.order[n]];
            if (p.compare(0, prefix.size(), prefix) == 0) p = p.substr(prefix.size());
            std::replace_if(p.begin(), p.end(), os_is_path_separator, '/');
            out.push_back(p);
        }
        return out;
    }
};
}  // namespace

TEST_F(catalogue, files_then_folders_depth_first)
{
    file("a.png");
    file("album/x.jpg");
    file("album/UPPER.JPG");
    file("album/notes.txt");
    file("album/sub/y.jpg");
    file("album/sub/deeper/d.jpg");
    file("album/.hidden/z.jpg");
    file("album/dir.with.dot/w.jpg");
    file("album/dir.with.dot/inner/v.jpg");
    file("elsewhere/e.jpg");
    std::vector<std::string> expected = {
        "a.png",
        "album/dir.with.dot/inner/v.jpg",
        "album/dir.with.dot/w.jpg",
        "album/sub/deeper/d.jpg",
        "album/sub/y.jpg",
        "album/UPPER.JPG",
        "album/x.jpg",
    };
    if (links()) {
        fs::create_directory_symlink(tree.path / "album", tree.path / "album/sub/loop");
        fs::create_directory_symlink(tree.path / "album", tree.path / "album/zloop");
        fs::create_directory_symlink(tree.path / "elsewhere", tree.path / "album/Link_out");
        fs::create_directory_symlink(tree.path / "missing", tree.path / "album/broken");
        expected.insert(expected.begin() + 3, "album/Link_out/e.jpg");
    }

    rebuild({tree / "a.png", tree / "album"});
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(list.built_at, 12.5f);
    EXPECT_EQ(list.position, -1);

    // A trailing separator gets no second one; an entry that is neither adds nothing.
    free_picture_list(&list);
    rebuild({tree / "album/dir.with.dot/", tree / "nothing-here", ""});
    EXPECT_EQ(shown(), (std::vector<std::string>{"album/dir.with.dot/inner/v.jpg", "album/dir.with.dot/w.jpg"}));
}

TEST_F(catalogue, pictures_inside_the_start_directory_are_kept_relative)
{
    file("album/sub/y.jpg");
    file("album/x.jpg");
    std::snprintf(g_host->start_directory, sizeof g_host->start_directory, "%s", tree.path.string().c_str());
    rebuild({tree / "album", "album/sub"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"album/sub/y.jpg", "album/x.jpg", "album/sub/y.jpg"}));
}

TEST_F(catalogue, sorting_by_file_name_and_by_folder)
{
    file("zb/a.jpg");
    file("az/B.jpg");
    file("az/c.jpg");
    // By file name, only the last part counts and case is ignored, so a, B, c comes out although
    // folder zb sorts after az. The unknown sort word further down orders by folder first.
    rebuild({tree / "zb", tree / "az"}, "FileName");
    EXPECT_EQ(shown(), (std::vector<std::string>{"zb/a.jpg", "az/B.jpg", "az/c.jpg"}));
    free_picture_list(&list);
    rebuild({tree / "zb", tree / "az"}, "anything else");
    EXPECT_EQ(shown(), (std::vector<std::string>{"az/B.jpg", "az/c.jpg", "zb/a.jpg"}));
}

TEST_F(catalogue, shuffle_depends_only_on_the_count)
{
    for (int i = 0; i < 12; ++i) file("one/" + std::to_string(i) + ".jpg");
    for (int i = 0; i < 12; ++i) file("two/" + std::to_string(i) + ".jpg");
    rebuild({tree / "one"}, "Randomize", "random");
    const std::vector<uint32_t> first(list.order, list.order + list.count);
    const int32_t first_start = list.position;
    // Both folders hold 12 pictures, so without this the second rebuild would keep the first list
    // and the comparison would prove nothing.
    free_picture_list(&list);
    rebuild({tree / "two"}, "randomize", "RANDOM");
    EXPECT_EQ(std::vector<uint32_t>(list.order, list.order + list.count), first);
    EXPECT_EQ(list.position, first_start);
    // The start is one less than the first picture shown, so -1 to 10 covers all 12 places.
    EXPECT_GE(first_start, -1);
    EXPECT_LT(first_start, 11);

    // Sorted, the order must be exactly 0 to 11: each picture is shown once. The last check makes
    // sure that it was shuffled at all.
    std::vector<uint32_t> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(sorted[i], i);
    EXPECT_FALSE(std::is_sorted(first.begin(), first.end()));
}

TEST_F(catalogue, start_position)
{
    for (int i = 0; i < 10; ++i) file("p/" + std::to_string(i) + ".jpg");
    struct start_case {
        const char* start;
        int32_t position;
    };
    // The next picture shown is order[(position + 1) modulo count].
    const start_case cases[] = {{"first", -1}, {"First", -1}, {"4", 4}, {"-1", -1}, {"14", 4},
                                {"-7", 3},     {"", 0},       {"x", 0}, {"9", 9}};
    for (const start_case& c : cases) {
        free_picture_list(&list);
        rebuild({tree / "p"}, "none", c.start);
        EXPECT_EQ(list.position, c.position) << c.start;
    }
}

TEST_F(catalogue, only_a_change_in_count_replaces_the_catalogue)
{
    file("p/1.jpg");
    file("p/2.jpg");
    file("q/3.jpg");
    file("q/4.jpg");
    rebuild({tree / "p"}, "none", "0");
    ASSERT_EQ(list.count, 2u);
    // The position and order are altered by hand as markers: if the next rebuild replaced
    // anything, they would be lost.
    list.position = 1;
    list.order[0] = 1;
    list.order[1] = 0;
    rebuild({tree / "q"}, "none", "first");  // other files, same count
    EXPECT_EQ(shown(), (std::vector<std::string>{"p/2.jpg", "p/1.jpg"}));
    EXPECT_EQ(list.position, 1);

    // The folder does not exist, so the count drops from 2 to 0 and the old list is dropped.
    rebuild({tree / "empty"});
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.paths, nullptr);
    EXPECT_EQ(list.position, -1);
    rebuild({tree / "q"}, "none", "random");
    EXPECT_EQ(list.count, 2u);
}

TEST_F(catalogue, cancel_skips_the_folders_but_keeps_the_files)
{
    file("a.jpg");
    file("p/1.jpg");
    std::atomic<int32_t> cancel{1};
    // The flag is already set when the search begins. The folder is named first, so finding a.jpg
    // shows that cancelling skips a folder without ending the pass over the sources.
    rebuild({tree / "p", tree / "a.jpg"}, "none", "first", &cancel);
    EXPECT_EQ(shown(), (std::vector<std::string>{"a.jpg"}));
}

TEST_F(catalogue, long_patterns_end_the_search_of_their_folder)
{
    // "deep/<long>/" fits in a pattern of 260 characters, its subfolder does not.
    const std::string base = tree / "deep/";
    const std::string name(252 - base.size(), 'n');
    file("deep/" + name + "/in.jpg");
    file("deep/" + name + "/sub/lost.jpg");
    file("deep/" + name + "/zzz/also_lost.jpg");
    file("deep/top.jpg");
    rebuild({tree / "deep"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"deep/top.jpg"}));

    // The folder's own files are found when it has no subfolder that is too long.
    fs::remove_all(tree.path / "deep" / name / "sub");
    fs::remove_all(tree.path / "deep" / name / "zzz");
    free_picture_list(&list);
    rebuild({tree / "deep"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"deep/" + name + "/in.jpg", "deep/top.jpg"}));
}

TEST_F(catalogue, an_unreadable_folder_is_skipped)
{
    file("p/locked/1.jpg");
    file("p/2.jpg");
    fs::permissions(tree.path / "p/locked", fs::perms::none);
    std::error_code denied;
    // A privileged user can read the folder whatever its permissions, so opening it is tried first
    // and the test is skipped if that works.
    fs::directory_iterator probe(tree.path / "p/locked", denied);
    if (!denied) {
        fs::permissions(tree.path / "p/locked", fs::perms::owner_all);
        GTEST_SKIP() << "this user reads every folder";
    }
    rebuild({tree / "p"});
    // Access is restored before the check, so that the temporary folder can be removed whatever
    // the result.
    fs::permissions(tree.path / "p/locked", fs::perms::owner_all);
    EXPECT_EQ(shown(), (std::vector<std::string>{"p/2.jpg"}));
}

// Each folder is searched once however many links lead to it: 16 levels of two
// links each would otherwise list one picture 65,536 times.
TEST_F(catalogue, many_routes_to_one_folder_list_its_pictures_once)
{
    if (!links()) GTEST_SKIP() << "no symbolic links here";
    const std::string first_route = lattice(16);
    rebuild({tree / "l0"});
    ASSERT_EQ(list.count, 1u);
    EXPECT_EQ(shown(), (std::vector<std::string>{first_route}));

    // Each source is searched on its own: naming a folder twice lists it twice.
    free_picture_list(&list);
    rebuild({tree / "l15", tree / "l16"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"l15/a/x.jpg", "l16/x.jpg"}));
}

// A folder first met by a route too long to search all of it is searched again
// by a shorter one, as it would be without the link.
TEST_F(catalogue, a_folder_cut_short_by_a_long_route_is_searched_by_a_short_one)
{
    if (!links()) GTEST_SKIP() << "no symbolic links here";
    // "src/<long>/deep/*.jpg" just fits in 260 characters; a folder below "deep" does not.
    const std::string base = tree / "src/";
    const std::string name(260 - 11 - base.size(), 'L');
    file("src/zz/q.jpg");
    file("src/zz/s/p.jpg");
    link("src/" + name + "/deep", "src/zz");
    rebuild({tree / "src"});
    EXPECT_EQ(shown(), (std::vector<std::string>{"src/zz/s/p.jpg", "src/zz/q.jpg"}));
}

// A link to the top of everything (to "/") from inside the picture folder, where
// the top also leads back in and to one folder by many routes: the search ends,
// and with every picture once.
TEST_F(catalogue, a_link_to_the_top_ends_with_each_picture_once)
{
    if (!links()) GTEST_SKIP() << "no symbolic links here";
    const std::string first_route = lattice(16);
    file("pics/own.jpg");
    file("usr/share/u.jpg");
    link("pics/top", ".");
    for (const char* process : {"1", "2", "3", "40"}) {
        link(std::string("proc/") + process + "/cwd", "l0");
        link(std::string("proc/") + process + "/root", ".");
        link(std::string("proc/") + process + "/home", "pics");
    }
    rebuild({tree / "pics"});
    ASSERT_EQ(list.count, 3u);
    EXPECT_EQ(shown(), (std::vector<std::string>{"pics/top/" + first_route, "pics/top/usr/share/u.jpg", "pics/own.jpg"}));
}

// A catalogue that would pass its limit stops there and says so in the log.
TEST_F(catalogue, a_rebuild_stops_at_the_limit_and_says_so)
{
    for (int i = 10; i < 40; ++i) file("big/" + std::to_string(i) + ".jpg");
    file("pics/own.jpg");
    file("one.jpg");
    if (!links()) GTEST_SKIP() << "no symbolic links here";
    link("pics/big", "big");
    const std::string log_path = tree / "log.txt";
    auto logged_rebuild = [&](uint32_t limit) {
        console_log* log = new console_log();
        EXPECT_TRUE(log_open_file(log, log_path.c_str()));
        console_log* saved = g_host->log;
        g_host->log = log;
        picture_list_limit_for_test(limit);
        free_picture_list(&list);
        rebuild({tree / "pics", tree / "one.jpg"});
        picture_list_limit_for_test(0);
        g_host->log = saved;
        log_close_file(log);
        delete log;
        return read_bytes(log_path);
    };

    std::string log = logged_rebuild(10);
    std::vector<std::string> first_ten;
    for (int i = 10; i < 20; ++i) first_ten.push_back("pics/big/" + std::to_string(i) + ".jpg");
    EXPECT_EQ(shown(), first_ten);
    EXPECT_NE(log.find("WARNING: the catalogue is full at 10 pictures"), std::string::npos) << log;

    log = logged_rebuild(0);
    EXPECT_EQ(list.count, 32u);
    EXPECT_EQ(log.find("the catalogue is full"), std::string::npos) << log;
}

#ifdef _WIN32
// Windows paths: a drive letter makes a source absolute whatever the start
// directory, backslashes and slashes both separate, a
// trailing backslash gets no second one, found files are joined with
// backslashes, and "*.jpg" finds "A.JPG" but not "c.jpgx" (whose short name
// ends in ".JPG").
TEST_F(catalogue, windows_paths_with_drive_letters_and_backslashes)
{
    file("album/A.JPG");
    file("album/c.jpgx");
    file("album/sub/b.Jpg");
    const std::string root = tree.path.string();
    ASSERT_EQ(root[1], ':');
    std::string lower_drive = root;
    lower_drive[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(root[0])));
    rebuild({lower_drive + "\\album\\"});
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.paths[list.order[0]], (lower_drive + "\\album\\sub\\b.Jpg").c_str());
    EXPECT_STREQ(list.paths[list.order[1]], (lower_drive + "\\album\\A.JPG").c_str());

    free_picture_list(&list);
    rebuild({root + "/album/sub", root + "\\album/sub\\b.Jpg"});
    ASSERT_EQ(list.count, 2u);
    EXPECT_STREQ(list.paths[list.order[0]], (root + "/album/sub\\b.Jpg").c_str());
    EXPECT_STREQ(list.paths[list.order[1]], (root + "\\album/sub\\b.Jpg").c_str());

    // Inside the start directory, named relative to it, in any case.
    std::snprintf(g_host->start_directory, sizeof g_host->start_directory, "%s", (root + "\\album").c_str());
    free_picture_list(&list);
    rebuild({"sub", root + "\\album"}, "filename");
    EXPECT_EQ(shown(), (std::vector<std::string>{"A.JPG", "sub/b.Jpg", "sub/b.Jpg"}));
}
#endif

TEST(picture_list, paths_grow_past_any_fixed_size)
{
    picture_list list{};
    // The text passed in dies at the end of the statement, so the list must copy it for the later
    // checks to hold.
    for (int i = 0; i < 5000; ++i) add_path(&list, std::to_string(i).c_str());
    ASSERT_EQ(list.count, 5000u);
    EXPECT_STREQ(list.paths[0], "0");
    EXPECT_STREQ(list.paths[4999], "4999");
    clear_paths(&list);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.paths, nullptr);
}
