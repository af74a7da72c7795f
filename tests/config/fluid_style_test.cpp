/*
 * Parses small configuration documents, reads fluid styles from them with read_style or
 * next_style, and compares the fields with expected values. The same element can be read in an
 * editor form, which keeps what was written, or in a runtime form, which may replace the warp and
 * the border. Writing is tested by calling write_style on a document and then querying its text or
 * reading the style back. The stock_styles table is shared and must be filled by fill_stock_styles
 * before a test uses it.
 */
#include "config/config_file.h"
#include "config/fluid_style.h"
#include "tests/config/config_test_util.h"

#include <gtest/gtest.h>

#include <string>

static std::string one_style(const std::string& children)
{
    return "<xml><fluids><fluid>" + children + "</fluid></fluids></xml>";
}

// Builds the full table of zeros and ones from the listed kinds and compares each entry, so a
// sprite that is on without being listed fails just as a missing one does.
static void expect_sprites(const fluid_style& s, std::initializer_list<int> kinds)
{
    uint8_t expected[k_sprite_kinds] = {};
    for (int k : kinds) expected[k] = 1;
    for (int k = 0; k < k_sprite_kinds; ++k) EXPECT_EQ(s.sprites[k], expected[k]) << k_sprite_keywords[k];
}

TEST(fluid_style, default_style_in_the_runtime_form)
{
    test_doc doc(k_default_config);
    const fluid_style s = read_style(&doc.doc, 0, style_runtime_form);
    EXPECT_STREQ(s.name, "Shimmering Pool");
    EXPECT_EQ(s.imagewarp, imagewarp_reflective);
    EXPECT_EQ(s.border, border_reflect);
    EXPECT_EQ(s.color, color_highlights);
    EXPECT_FLOAT_EQ(s.diffusion, 5.0f);
    EXPECT_FLOAT_EQ(s.viscosity, 1.0f);
    EXPECT_EQ(s.time, 30);
    EXPECT_EQ(s.gravity, 0.0f);
    // The sum includes the fourth entry, the alpha, so reading is expected to leave that at 0 too.
    EXPECT_EQ(s.bgcolor[0] + s.bgcolor[1] + s.bgcolor[2] + s.bgcolor[3], 0.0f);
    expect_sprites(s, {sprite_cross, sprite_flock, sprite_bubble, sprite_matrix, sprite_vert_line, sprite_horz_line,
                       sprite_figure8, sprite_explosions});

    // It is the first ready-made style.
    fill_stock_styles();
    fluid_style editor = read_style(&doc.doc, 0, style_editor_form);
    // The ready-made styles hold 255 in the alpha while read_style leaves 0, so it is set by hand
    // before the comparison. The memcmp covers the whole struct, including the bytes after the end
    // of the name, so both ways of making a style must fill those alike.
    editor.bgcolor[3] = 255.0f;
    EXPECT_EQ(std::memcmp(&editor, &stock_styles[0], sizeof editor), 0);
}

TEST(fluid_style, imagewarp_and_border_in_both_forms)
{
    struct warp_case {
        const char* imagewarp;
        const char* border;
        int editor_warp, editor_border;
        int runtime_warp, runtime_border;
        float runtime_param;
    };
    // In the first row "gelatin" with "vortex" stays so for the editor, but the runtime form turns
    // it into soup with a reflecting border and a parameter of 0.05. Keywords are case-sensitive:
    // "Reflective" reads as white and "Reflect" as vortex, the same results as for unknown words.
    // A missing border reads as reflect.
    const warp_case cases[] = {
        {"gelatin", "vortex", imagewarp_gelatin, border_vortex, imagewarp_soup, border_reflect, 0.05f},
        {"mush", "repeat", imagewarp_mush, border_repeat, imagewarp_soup, border_reflect, 0.0f},
        {"soup", "runoff", imagewarp_soup, border_runoff, imagewarp_soup, border_runoff, -1.0f},
        {"white", "reflect", imagewarp_white, border_reflect, imagewarp_white, border_reflect, 0.0f},
        {"Reflective", "Reflect", imagewarp_white, border_vortex, imagewarp_white, border_vortex, 0.0f},
        {"sphere", "", imagewarp_sphere, border_reflect, imagewarp_sphere, border_reflect, 0.0f},
        {"", "nonsense", imagewarp_none, border_vortex, imagewarp_none, border_vortex, 0.0f},
    };
    for (const warp_case& c : cases) {
        std::string children = std::string("<imagewarp>") + c.imagewarp + "</imagewarp>";
        // An empty border leaves the element out altogether, so the "sphere" row tests a missing
        // element and not an empty one.
        if (c.border[0]) children += std::string("<border>") + c.border + "</border>";
        test_doc doc(one_style(children));
        const fluid_style editor = read_style(&doc.doc, 0, style_editor_form);
        const fluid_style runtime = read_style(&doc.doc, 0, style_runtime_form);
        EXPECT_EQ(editor.imagewarp, c.editor_warp) << c.imagewarp;
        EXPECT_EQ(editor.border, c.editor_border) << c.imagewarp;
        EXPECT_EQ(runtime.imagewarp, c.runtime_warp) << c.imagewarp;
        EXPECT_EQ(runtime.border, c.runtime_border) << c.imagewarp;
        EXPECT_FLOAT_EQ(runtime.warp_param, c.runtime_param) << c.imagewarp;
        // In the editor form the parameter follows from the warp alone: -1 for soup, 0 for the
        // others.
        EXPECT_FLOAT_EQ(editor.warp_param, c.editor_warp == imagewarp_soup ? -1.0f : 0.0f) << c.imagewarp;
    }
}

TEST(fluid_style, colours_and_sprites)
{
    temp_folder folder;
    test_doc doc("<xml><fluids>"
                 "<fluid><color>12 34 56</color><bgcolor>1 2</bgcolor>"
                 "<sprites><sprite>flock</sprite><sprite>flock</sprite><sprite>nonsense</sprite></sprites></fluid>"
                 "<fluid><color>blue</color><bgcolor>10 20 30</bgcolor></fluid>"
                 "</fluids></xml>");
    // The repeated "flock" counts once and the unknown sprite word is dropped.
    const fluid_style numbers = read_style(&doc.doc, 0, style_editor_form);
    EXPECT_EQ(numbers.color, color_rgb);
    EXPECT_FLOAT_EQ(numbers.color_rgb[0], 12.0f);
    EXPECT_FLOAT_EQ(numbers.color_rgb[2], 56.0f);
    EXPECT_EQ(numbers.bgcolor[0] + numbers.bgcolor[1] + numbers.bgcolor[2], 0.0f);  // two numbers are not three
    expect_sprites(numbers, {sprite_flock});

    // A colour given as "blue" reads as an RGB colour with 255 in its channels, which the write
    // below shows as three times 255.
    const fluid_style word = read_style(&doc.doc, 1, style_editor_form);
    EXPECT_EQ(word.color, color_rgb);
    EXPECT_FLOAT_EQ(word.color_rgb[1], 255.0f);
    EXPECT_FLOAT_EQ(word.bgcolor[2], 30.0f);

    write_style(&doc.doc, 0, numbers);
    write_style(&doc.doc, 1, word);
    EXPECT_EQ(doc.get("xml.fluids.fluid[0].color"), "12.000000 34.000000 56.000000");
    EXPECT_EQ(doc.get("xml.fluids.fluid[1].color"), "255.000000 255.000000 255.000000");
    EXPECT_EQ(doc.get("xml.fluids.fluid[1].bgcolor"), "10.000000 20.000000 30.000000");
    EXPECT_EQ(doc.get("xml.fluids.fluid[0].sprites.child_num"), "1");
    // The second style began with two children, so writing it adds the seven others even though
    // the document lacked them.
    EXPECT_EQ(doc.get("xml.fluids.fluid[1].child_num"), "9");  // no sprites element without sprites
}

// A hand-edited style with numbers the fluid cannot use reads them as absent.
TEST(fluid_style, numbers_that_are_not_finite_read_as_absent)
{
    // "1e39" is finite as a double but exceeds the largest float, about 3.4e38, so it becomes
    // infinite only when narrowed. A check made before the conversion would let it through.
    const char* const not_finite[] = {"nan", "-nan", "inf", "-Infinity", "1e39", "NAN(1)"};
    for (const char* text : not_finite) {
        const std::string t = text;
        // Only one of the three numbers is bad in each colour, the middle one in color and the
        // first in bgcolor. The whole triple must fall back, to 255s and to zeros, and not just
        // the bad channel.
        test_doc doc(one_style("<diffusion>" + t + "</diffusion><viscosity>" + t + "</viscosity><gravity>" + t +
                               "</gravity><color>1 " + t + " 3</color><bgcolor>" + t + " 7 8</bgcolor>"));
        const fluid_style s = read_style(&doc.doc, 0, style_runtime_form);
        EXPECT_EQ(s.diffusion, 0.0f) << text;
        EXPECT_EQ(s.viscosity, 0.0f) << text;
        EXPECT_EQ(s.gravity, 0.0f) << text;
        EXPECT_EQ(s.color, color_rgb) << text;
        EXPECT_EQ(s.color_rgb[0] + s.color_rgb[1] + s.color_rgb[2], 3 * 255.0f) << text;
        EXPECT_EQ(s.bgcolor[0] + s.bgcolor[1] + s.bgcolor[2], 0.0f) << text;
    }
    // Large and negative values are still accepted: 1e30 fits in a float, so the rejection above
    // is about finiteness and not about size or sign.
    test_doc finite(one_style("<diffusion>1e30</diffusion><gravity>-2.5</gravity><bgcolor>1 2 3</bgcolor>"));
    const fluid_style s = read_style(&finite.doc, 0, style_runtime_form);
    EXPECT_EQ(s.diffusion, 1e30f);
    EXPECT_EQ(s.gravity, -2.5f);
    EXPECT_EQ(s.bgcolor[2], 3.0f);
}

TEST(fluid_style, written_styles_read_back_in_the_editor_form)
{
    fill_stock_styles();
    test_doc doc(k_default_config);
    // Index 0 is taken by the default style, so stock style i goes to i + 1. Each write lands one
    // past the last element and thereby appends it, which is why the order must be ascending.
    // Below, fluid[2] is therefore stock_styles[1].
    for (int i = 0; i < k_stock_styles; ++i) write_style(&doc.doc, i + 1, stock_styles[i]);
    EXPECT_EQ(doc->get_int("xml.fluids.child_num"), k_stock_styles + 1);
    for (int i = 0; i < k_stock_styles; ++i) {
        fluid_style back = read_style(&doc.doc, i + 1, style_editor_form);
        back.bgcolor[3] = 255.0f;  // the alpha is never stored
        EXPECT_EQ(std::memcmp(&back, &stock_styles[i], sizeof back), 0) << stock_styles[i].name;
    }
    EXPECT_EQ(doc.get("xml.fluids.fluid[2].imagewarp"), "gelatin");
    EXPECT_EQ(doc.get("xml.fluids.fluid[2].border"), "reflect");
    EXPECT_STREQ(stock_styles[6].name, "Slideshow");
    EXPECT_STREQ(k_stock_style_labels[6], "Slideshow (No Animation)");

    // Rewriting keeps the elements in place, except the sprites, which go last.
    test_doc rewritten(one_style("<sprites><sprite>cross</sprite></sprites><name>x</name>"));
    write_style(&rewritten.doc, 0, stock_styles[0]);
    EXPECT_EQ(rewritten.get("xml.fluids.fluid[0].name"), "Shimmering Pool");
    // Eight is the number of sprites in the stock style, so the earlier "cross" was replaced and
    // not kept beside them.
    EXPECT_EQ(rewritten.get("xml.fluids.fluid[0].sprites.child_num"), "8");
    EXPECT_EQ(rewritten.get("xml.fluids.fluid[0]."), "Shimmering Pool");  // "name" is now first
}

TEST(fluid_style, rotation_and_fallback)
{
    test_doc doc(one_style("<name>a</name>") + "");
    doc->set_text("xml.fluids.fluid[1].name", "b");
    doc->set_text("xml.fluids.fluid[2].name", "c");
    // next_style moves on before it reads, so -1 makes the first call return style 0. Four calls
    // over three styles give a, b, c and then a again.
    int32_t index = -1;
    std::string names;
    for (int i = 0; i < 4; ++i) names += next_style(&doc.doc, &index).name;
    EXPECT_EQ(names, "abca");
    index = 2;
    // Setting null text removes the element, leaving two styles while the index still says 2. The
    // next step is 3 modulo 2 = 1, so "b" comes up and not the first style.
    doc->set_text("xml.fluids.fluid[2]", nullptr);
    EXPECT_STREQ(next_style(&doc.doc, &index).name, "b");
    EXPECT_EQ(index, 1);

    test_doc empty("<xml><fluids></fluids></xml>");
    // Without styles there is nothing to step through: the index keeps even an out-of-range 5, and
    // a built-in style with all sprites on is returned.
    index = 5;
    const fluid_style s = next_style(&empty.doc, &index);
    EXPECT_EQ(index, 5);
    EXPECT_EQ(s.time, 45);
    EXPECT_EQ(s.imagewarp, imagewarp_reflective);
    EXPECT_FLOAT_EQ(s.viscosity, 2.5f);
    EXPECT_FLOAT_EQ(s.color_rgb[1], 1.0f);
    EXPECT_STREQ(s.name, "");
    for (int k = 0; k < k_sprite_kinds; ++k) EXPECT_EQ(s.sprites[k], 1);
}
