// The caption's text (splitting, the five tokens, the cut), its fade and place,
// and the loading text. Drawing them is tested with the frame.
#include "render/caption.h"

#include "config/config_file.h"
#include "config/fluid_style.h"
#include "platform/os.h"
#include "render/decoded_image.h"
#include "render/scene_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

namespace {

// The scene points at the picture inside the same object, so a copied caption_scene would still
// refer to the first one's picture. The tests build each one in place and pass only its scene on.
struct caption_scene {
    decoded_image picture{};
    scene_state scene{};
    caption_scene(const char* path, const char* date, const char* style = "Shimmering Pool")
    {
        std::snprintf(scene.path, sizeof scene.path, "%s", path);
        std::snprintf(picture.date, sizeof picture.date, "%s", date);
        std::snprintf(scene.style.name, sizeof scene.style.name, "%s", style);
        scene.picture = &picture;
    }
};

std::string expanded(const char* caption, const scene_state& scene)
{
    char out[k_caption_size];
    // With the buffer full of 'x', an empty result for a caption such as "$" proves that a
    // terminator was written, since no leftover zero byte can stand in for it.
    std::memset(out, 'x', sizeof out);
    expand_caption(caption, &scene, out, sizeof out);
    return out;
}

TEST(Caption, PiecesAndTokens)
{
    const caption_scene photo("C:\\Photos\\IMG_0001.JPG", "2006:03:07 15:05:33");
    const caption_scene beach("Photos/beach.jpg", "");
    const caption_scene builtin("Wavelume", "");
    const caption_scene mixed("D:/pics\\holiday/x.jpg", "", "Rainbow Rain");
    // A dollar sign only separates pieces and is never printed. A piece is replaced when the whole
    // of it matches a token in any letter case, so "picdate" works without dollars, while " mode"
    // with its leading space and the unknown "size" come out as plain text.
    const struct {
        const char* caption;
        const scene_state& scene;
        const char* want;
    } cases[] = {
        {"$shortname$ taken on $picdate$", photo.scene, "\\IMG_0001.JPG taken on 2006:03:07 15:05:33"},
        {"$shortname$ taken on $picdate$", beach.scene, "/beach.jpg taken on unknown"},
        {"$shortname$|$longname$", builtin.scene, "Wavelume|Wavelume"},
        // From the last separator the platform writes: a backslash on Windows.
        {"$shortname$", mixed.scene, k_path_separator == '\\' ? "\\holiday/x.jpg" : "/x.jpg"},
        {"$LongName$ in $MODE$", mixed.scene, "D:/pics\\holiday/x.jpg in Rainbow Rain"},
        {"a$b", photo.scene, "ab"},
        {"$$", photo.scene, ""},
        {"$", photo.scene, ""},
        {"end$", photo.scene, "end"},
        {"$size$", photo.scene, "size"},
        {"picdate", beach.scene, "unknown"},
        {"$ mode$", photo.scene, " mode"},
        {"", photo.scene, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(expanded(c.caption, c.scene), c.want) << c.caption;

    // A null picture must give the same text as a picture with an empty date.
    caption_scene no_picture("p.jpg", "");
    no_picture.scene.picture = nullptr;
    EXPECT_EQ(expanded("$picdate$", no_picture.scene), "unknown");
}

TEST(Caption, TimeTokenInAnyCaseWithOrWithoutDollars)
{
    auto now = [] {
        char out[64];
        const std::time_t t = std::time(nullptr);
        // localtime returns storage shared between calls, so the fields are used at once. tm_year
        // counts from 1900 and tm_mon from 0, hence the additions below.
        const std::tm* l = std::localtime(&t);
        format_caption_time(out, sizeof out, l->tm_year + 1900, l->tm_mon + 1, l->tm_mday, l->tm_hour, l->tm_min);
        return std::string(out);
    };
    const caption_scene s("p.jpg", "");
    for (const char* caption : {"Time", "$TIME$", "$time$ now"}) {
        const std::string before = now();
        const std::string got = expanded(caption, s.scene);
        const std::string after = now();  // a minute may turn over in between
        // "$TIME$" is six characters long and "Time" has no dollar, so only "$time$ now" expects
        // the literal piece after the time.
        const std::string tail = caption[0] == '$' && std::strlen(caption) > 6 ? " now" : "";
        EXPECT_TRUE(got == before + tail || got == after + tail) << caption << " gave " << got << ", not " << before;
    }
}

TEST(Caption, TimeFormat)
{
    // The hour is taken modulo 12 with no morning or afternoon mark: 15 gives 3, and both 0 and 12
    // give 0. Minutes are padded to two digits, days are not.
    const struct {
        int year, month, day, hour, minute;
        const char* want;
    } cases[] = {
        {2006, 3, 7, 15, 5, "March,7,2006 3:05"},
        {2007, 1, 1, 0, 7, "January,1,2007 0:07"},
        {2010, 12, 31, 12, 30, "December,31,2010 0:30"},
        {2010, 6, 9, 23, 59, "June,9,2010 11:59"},
    };
    for (const auto& c : cases) {
        char out[64];
        format_caption_time(out, sizeof out, c.year, c.month, c.day, c.hour, c.minute);
        EXPECT_STREQ(out, c.want);
    }
}

TEST(Caption, ModeOfTheDefaultDocumentsStyle)
{
    config_doc* doc = config_open("/nonexistent/wavelume.xml");
    int32_t index = -1;
    caption_scene s("p.jpg", "");
    s.scene.style = next_style(doc, &index);
    // The style's name has to be read before the document is closed below.
    EXPECT_EQ(expanded("$mode$", s.scene), "Shimmering Pool");
    config_close(doc);
}

TEST(Caption, LongExpansionsAreCutAt2047WithoutSplittingACharacter)
{
    caption_scene s("", "");
    std::string path(1000, 'p');
    std::snprintf(s.scene.path, sizeof s.scene.path, "%s", path.c_str());
    // Two copies take 2000 bytes, so the third adds only its first 47.
    EXPECT_EQ(expanded("$longname$$longname$$longname$", s.scene), std::string(2047, 'p'));

    // "\xC3\xA9" is one character: cut before it rather than through it.
    path = std::string(1021, 'q') + "\xC3\xA9";
    std::snprintf(s.scene.path, sizeof s.scene.path, "%s", path.c_str());
    // The path is 1023 bytes, and with "ab" 1025 are used, leaving 1022. The second copy fits 1021
    // letters and half of the last character, which is dropped whole. One byte is then free, yet
    // "x" must not fill it.
    const std::string got = expanded("$longname$ab$longname$x", s.scene);
    EXPECT_EQ(got, path + "ab" + std::string(1021, 'q')) << "nothing follows the cut";

    char small[8];
    expand_caption("$longname$", &s.scene, small, sizeof small);
    EXPECT_STREQ(small, "qqqqqqq");
}

TEST(Caption, LiteralPiecesKeepTheir255BytesWithoutSplittingACharacter)
{
    const caption_scene s("p.jpg", "");
    const std::string long_piece(300, 'a');
    // The limit applies to each literal piece, not to the caption, so the token after a shortened
    // piece is still expanded.
    EXPECT_EQ(expanded((long_piece + "$mode$").c_str(), s.scene), std::string(255, 'a') + "Shimmering Pool");
    // "\xE2\x82\xAC" (three bytes) would end past byte 255: the piece ends before it.
    const std::string euro = std::string(253, 'b') + "\xE2\x82\xAC" + "b";
    EXPECT_EQ(expanded((euro + "$mode$").c_str(), s.scene), std::string(253, 'b') + "Shimmering Pool");
    // 252 + 3 is exactly 255, so the last character stays.
    const std::string fits = std::string(252, 'c') + "\xE2\x82\xAC";
    EXPECT_EQ(expanded(fits.c_str(), s.scene), fits);
}

TEST(Caption, FadeAndPlace)
{
    const int hb = 768;
    // The expected alphas agree with 255 * sin²(pi * T / 30): T 10 gives 0.75 * 255 = 191.25, cut
    // to 191. The place changes each time the text has faded out, at T 30 and 60, between 15 and
    // hb - 100 = 668.
    const struct {
        float t;
        int alpha, y;
    } cases[] = {{10, 191, 15}, {40, 191, 668}, {15, 255, 15}, {45, 255, 668}, {0, 0, 15},
                 {30, 0, 668},  {60, 0, 15},    {89.9f, 0, 15}};
    for (const auto& c : cases) {
        const caption_fade f = caption_fade_at(c.t, hb);
        EXPECT_NEAR(f.alpha, c.alpha, c.alpha == 0 ? 1 : 0) << "T " << c.t;
        EXPECT_EQ(f.y, c.y) << "T " << c.t;
    }
}

TEST(Caption, LoadingTextGrowsEveryHalfSecond)
{
    // One dot is added per half second and the count starts again after five: 2.4 is in the fifth
    // step, 2.6 is back at one dot.
    const struct {
        float t;
        const char* want;
    } cases[] = {{0.3f, "Loading initial image."},
                 {1.2f, "Loading initial image..."},
                 {2.4f, "Loading initial image....."},
                 {2.6f, "Loading initial image."},
                 {3.1f, "Loading initial image.."}};
    for (const auto& c : cases) {
        char out[256];
        loading_text(c.t, out, sizeof out);
        EXPECT_STREQ(out, c.want) << "T " << c.t;
    }
}

}  // namespace
