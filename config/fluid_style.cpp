/*
 * Translates fluid styles between fluid_style records and the text entries under
 * "xml.fluids.fluid[n]", and supplies styles that do not come from the document. read_style lays
 * the entries it finds over a zeroed record, and write_style turns a record back into the same
 * keywords and numbers. next_style steps through the document's styles in a ring, with
 * fallback_style standing in when there are none. fill_stock_styles expands a constant table into
 * the shared stock_styles array, which holds zeros until it has run.
 */
#include "config/fluid_style.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Keywords are the spelling in the file, labels the text for people; entry i of both arrays must
// mean the same mode.
const char* const k_imagewarp_keywords[k_imagewarp_modes] = {
    "none", "soup", "reflective", "refractive", "white", "sphere", "mush", "gelatin",
};
const char* const k_imagewarp_labels[k_imagewarp_modes] = {
    "None", "Soup", "Reflective", "Refractive", "White (No Image)", "Sphere (No Image)", "Mush", "Gelatin",
};
// read_style stores the position found here directly as the border value, so the order must follow
// the border_ constants. The color keywords depend on their order in the same way.
const char* const k_border_keywords[k_border_modes] = {"reflect", "runoff", "repeat", "vortex"};
const char* const k_border_labels[k_border_modes] = {"Reflect", "Runoff", "Repeat", "Vortex"};
const char* const k_color_mode_keywords[k_color_keywords] = {"highlights", "density", "velocity", "wheel", "satin"};
const char* const k_color_mode_labels[k_color_keywords] = {"Highlights", "Density", "Velocity", "Wheel", "Satin"};
// A keyword's position is also its slot in fluid_style::sprites, which the stock table fills
// through the sprite_ constants; both orders must agree.
const char* const k_sprite_keywords[k_sprite_kinds] = {
    "cross", "flock", "spiral", "bubble", "matrix", "vert_line",
    "horz_line", "vert_sine", "horz_sine", "figure8", "whirlpool", "explosions",
};

// In the run-time form soup, gelatin and mush all become imagewarp_soup, and warp_param tells them
// apart: -1 for soup, 0.05 for gelatin, 0 for mush. The border choice in read_style tests the
// sign, so soup's value must stay negative and gelatin's must not.
static constexpr float k_gelatin_param = 0.05f;
static constexpr float k_soup_param = -1.0f;

// Style n's key, "xml.fluids.fluid[n].key".
static const char* style_key(char* out, std::size_t size, int n, const char* key)
{
    // The index counts from zero, so n = 2 addresses the third fluid. Each call overwrites the
    // buffer, so a key has to be used before the next one is built.
    std::snprintf(out, size, "xml.fluids.fluid[%d].%s", n, key);
    return out;
}

// As "%f %f %f": the number of reals read from the front of the text.
static int scan_reals(const char* text, float* out, int count)
{
    const char* p = text;
    for (int i = 0; i < count; ++i) {
        char* end = nullptr;
        const float value = std::strtof(p, &end);
        // strtof skips leading blanks, so the next scan can start right where this number ended.
        // "0.5 1 x" returns 2 and leaves out[2] untouched; "nan" and "inf" stop the scan as a
        // stray word does.
        if (end == p || !std::isfinite(value)) return i;
        out[i] = value;
        p = end;
    }
    return count;
}

static int keyword_index(const char* text, const char* const* keywords, int count)
{
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(text, keywords[i]) == 0) return i;
    }
    return -1;
}

// An absent or empty entry leaves its field at zero, while an unknown keyword picks a substitute.
// imagewarp must be read before border, which depends on it.
fluid_style read_style(config_doc* doc, int n, style_form form)
{
    fluid_style s;
    std::memset(&s, 0, sizeof s);
    char key[96];
    char text[k_config_text_size];

    doc->get_text(style_key(key, sizeof key, n, "name"), text, sizeof text);
    if (text[0]) std::snprintf(s.name, sizeof s.name, "%s", text);

    doc->get_text(style_key(key, sizeof key, n, "imagewarp"), text, sizeof text);
    if (text[0]) {
        const bool editor = form == style_editor_form;
        if (std::strcmp(text, "none") == 0) {
            s.imagewarp = imagewarp_none;
        } else if (std::strcmp(text, "soup") == 0) {
            s.imagewarp = imagewarp_soup;
            s.warp_param = k_soup_param;
        } else if (std::strcmp(text, "gelatin") == 0) {
            s.imagewarp = editor ? imagewarp_gelatin : imagewarp_soup;
            if (!editor) s.warp_param = k_gelatin_param;
        } else if (std::strcmp(text, "mush") == 0) {
            // warp_param keeps the zero from the memset, which is what marks mush in the run-time
            // form.
            s.imagewarp = editor ? imagewarp_mush : imagewarp_soup;
        } else if (std::strcmp(text, "reflective") == 0) {
            s.imagewarp = imagewarp_reflective;
        } else if (std::strcmp(text, "refractive") == 0) {
            s.imagewarp = imagewarp_refractive;
        } else if (std::strcmp(text, "sphere") == 0) {
            s.imagewarp = imagewarp_sphere;
        } else {
            s.imagewarp = imagewarp_white;
        }
    }

    doc->get_text(style_key(key, sizeof key, n, "border"), text, sizeof text);
    if (text[0]) {
        // Gelatin and mush in the run-time form need the reflecting edge.
        if (s.imagewarp == imagewarp_soup && s.warp_param >= 0.0f) {
            s.border = border_reflect;
        } else {
            // Only the keywords ahead of "vortex" are searched; "vortex" itself and unknown words
            // both give -1 and end as border_vortex.
            const int b = keyword_index(text, k_border_keywords, border_vortex);
            s.border = b >= 0 ? b : border_vortex;
        }
    }

    s.diffusion = doc->get_float(style_key(key, sizeof key, n, "diffusion"));
    s.viscosity = doc->get_float(style_key(key, sizeof key, n, "viscosity"));

    doc->get_text(style_key(key, sizeof key, n, "color"), text, sizeof text);
    if (text[0]) {
        const int c = keyword_index(text, k_color_mode_keywords, k_color_keywords);
        if (c >= 0) {
            s.color = c;
        } else {
            // Text that is no keyword is taken as three reals. A short list such as "12 40" is
            // dropped whole, its two good numbers included, and gives 255 in all three places.
            if (scan_reals(text, s.color_rgb, 3) != 3) s.color_rgb[0] = s.color_rgb[1] = s.color_rgb[2] = 255.0f;
            s.color = color_rgb;
        }
    }

    doc->get_text(style_key(key, sizeof key, n, "bgcolor"), text, sizeof text);
    if (text[0] && scan_reals(text, s.bgcolor, 3) != 3) s.bgcolor[0] = s.bgcolor[1] = s.bgcolor[2] = 0.0f;

    s.time = doc->get_int(style_key(key, sizeof key, n, "time"));
    s.gravity = doc->get_float(style_key(key, sizeof key, n, "gravity"));

    // child_num counts children of any name, and a missing sprites node reads as 0, which skips
    // the loop.
    const int count = doc->get_int(style_key(key, sizeof key, n, "sprites.child_num"));
    for (int k = 0; k < count; ++k) {
        char entry[64];
        std::snprintf(entry, sizeof entry, "sprites.sprite[%d]", k);
        doc->get_text(style_key(key, sizeof key, n, entry), text, sizeof text);
        // If some children are not named "sprite", the highest indexes find nothing and come back
        // empty.
        if (!text[0]) continue;
        const int kind = keyword_index(text, k_sprite_keywords, k_sprite_kinds);
        // Flags keep neither order nor repeats: a sprite listed twice is the same as one listed
        // once.
        if (kind >= 0) s.sprites[kind] = 1;
    }
    return s;
}

static const char* imagewarp_keyword(int mode)
{
    switch (mode) {
    case imagewarp_none: return "none";
    case imagewarp_soup: return "soup";
    case imagewarp_gelatin: return "gelatin";
    case imagewarp_mush: return "mush";
    case imagewarp_reflective: return "reflective";
    case imagewarp_refractive: return "refractive";
    case imagewarp_sphere: return "sphere";
    default: return "white";
    }
}

// Expects a record in the editor form. warp_param is not written, so gelatin or mush in the
// run-time form would be stored as "soup".
void write_style(config_doc* doc, int n, const fluid_style& s)
{
    char key[96];
    char text[128];

    // The record's name is zero-terminated within its field even if a caller forgot.
    char name[k_style_name_size];
    std::memcpy(name, s.name, sizeof name);
    name[sizeof name - 1] = 0;
    doc->set_text(style_key(key, sizeof key, n, "name"), name);
    doc->set_text(style_key(key, sizeof key, n, "imagewarp"), imagewarp_keyword(s.imagewarp));
    doc->set_text(style_key(key, sizeof key, n, "border"),
                  s.border >= 0 && s.border < border_vortex ? k_border_keywords[s.border] : "vortex");

    std::snprintf(text, sizeof text, "%f", s.diffusion);
    doc->set_text(style_key(key, sizeof key, n, "diffusion"), text);
    std::snprintf(text, sizeof text, "%f", s.viscosity);
    doc->set_text(style_key(key, sizeof key, n, "viscosity"), text);

    // Any color value outside the keyword range is written as three reals, which read_style
    // recognises because they match no keyword.
    if (s.color >= 0 && s.color < k_color_keywords) {
        doc->set_text(style_key(key, sizeof key, n, "color"), k_color_mode_keywords[s.color]);
    } else {
        std::snprintf(text, sizeof text, "%f %f %f", s.color_rgb[0], s.color_rgb[1], s.color_rgb[2]);
        doc->set_text(style_key(key, sizeof key, n, "color"), text);
    }

    std::snprintf(text, sizeof text, "%f %f %f", s.bgcolor[0], s.bgcolor[1], s.bgcolor[2]);
    doc->set_text(style_key(key, sizeof key, n, "bgcolor"), text);
    doc->set_int(style_key(key, sizeof key, n, "time"), s.time);
    std::snprintf(text, sizeof text, "%f", s.gravity);
    doc->set_text(style_key(key, sizeof key, n, "gravity"), text);

    // The old list goes first, since writing two sprites over five would leave entries 2 to 4 in
    // place.
    doc->set_text(style_key(key, sizeof key, n, "sprites"), nullptr);
    int written = 0;
    for (int k = 0; k < k_sprite_kinds; ++k) {
        if (!s.sprites[k]) continue;
        char entry[64];
        // The index counts the sprites written, not the kinds, because set_text adds one node for
        // a missing index. Kinds 0, 1 and 3 become sprite[0], sprite[1] and sprite[2]; the first
        // call also makes the sprites node again.
        std::snprintf(entry, sizeof entry, "sprites.sprite[%d]", written++);
        doc->set_text(style_key(key, sizeof key, n, entry), k_sprite_keywords[k]);
    }
}

// The name stays empty, and every sprite kind is switched on.
fluid_style fallback_style()
{
    fluid_style s;
    std::memset(&s, 0, sizeof s);
    s.imagewarp = imagewarp_reflective;
    s.border = border_reflect;
    s.color = color_highlights;
    s.color_rgb[0] = s.color_rgb[1] = s.color_rgb[2] = 1.0f;
    s.diffusion = 5.0f;
    s.viscosity = 2.5f;
    for (int k = 0; k < k_sprite_kinds; ++k) s.sprites[k] = 1;
    s.gravity = 0.0f;
    s.time = 45;
    return s;
}

fluid_style next_style(config_doc* doc, int32_t* style_index)
{
    const int count = doc->get_int("xml.fluids.child_num");
    if (count <= 0) return fallback_style();
    // The sum is made in 64 bits so that the largest index cannot overflow. With three styles, 2
    // wraps to 0 and -1 starts at 0.
    int index = static_cast<int>((static_cast<int64_t>(*style_index) + 1) % count);
    // The remainder takes the sign of the dividend: -5 with three styles gives -4 % 3 = -1, which
    // is raised to 0.
    if (index < 0) index = 0;
    fluid_style s = read_style(doc, index, style_runtime_form);
    *style_index = index;
    return s;
}

// ---------------------------------------------------------------------------
// Ready-made styles

fluid_style stock_styles[k_stock_styles];

const char* const k_stock_style_labels[k_stock_styles] = {
    "Shimmering Pool", "Gelatin Blob", "Colourfull Fountain", "Smooth Bedding",
    "Fireflys", "Rainbow Rain", "Slideshow (No Animation)", "Do It Yourself Style!",
};

namespace {
struct stock_entry {
    const char* name;
    int32_t imagewarp;
    int32_t border;
    int32_t color;
    float diffusion;
    float viscosity;
    float gravity;
    int32_t time;
    int sprites[k_sprite_kinds + 1];  // kinds, ended by -1
};
}  // namespace

// Rows stand in the order of k_stock_style_labels, though the last two carry other names than
// their labels. Each sprite list needs its own -1: elements left out are zero, which the fill loop
// would take as sprite kind 0.
static const stock_entry k_stock[k_stock_styles] = {
    {"Shimmering Pool", imagewarp_reflective, border_reflect, color_highlights, 5.0f, 1.0f, 0.0f, 30,
     {sprite_cross, sprite_flock, sprite_bubble, sprite_matrix, sprite_vert_line, sprite_horz_line,
      sprite_figure8, sprite_explosions, -1}},
    {"Gelatin Blob", imagewarp_gelatin, border_reflect, color_highlights, 0.0f, 2.0f, 0.0f, 30,
     {sprite_vert_line, sprite_horz_line, -1}},
    {"Colourfull Fountain", imagewarp_none, border_vortex, color_density, 0.0f, 9.0f, 0.0f, 30, {sprite_spiral, -1}},
    {"Smooth Bedding", imagewarp_reflective, border_reflect, color_satin, 9.0f, 0.0f, 0.012f, 30, {sprite_bubble, -1}},
    {"Fireflys", imagewarp_none, border_reflect, color_wheel, 0.0f, 5.0f, 0.0f, 30, {sprite_flock, -1}},
    {"Rainbow Rain", imagewarp_none, border_reflect, color_velocity, 0.0f, 9.0f, 0.0f, 30,
     {sprite_vert_sine, sprite_horz_sine, -1}},
    {"Slideshow", imagewarp_none, border_reflect, color_highlights, 5.0f, 1.0f, 0.0f, 5, {-1}},
    {"Unnamed Style", imagewarp_reflective, border_reflect, color_highlights, 5.0f, 1.0f, 0.0f, 30, {-1}},
};

// Calling this again discards changes made to stock_styles. Gelatin Blob keeps imagewarp_gelatin,
// so the records are in the editor form that write_style expects.
void fill_stock_styles()
{
    for (int i = 0; i < k_stock_styles; ++i) {
        const stock_entry& e = k_stock[i];
        fluid_style& s = stock_styles[i];
        std::memset(&s, 0, sizeof s);
        std::snprintf(s.name, sizeof s.name, "%s", e.name);
        s.imagewarp = e.imagewarp;
        s.border = e.border;
        s.color = e.color;
        s.diffusion = e.diffusion;
        s.viscosity = e.viscosity;
        s.gravity = e.gravity;
        s.time = e.time;
        // write_style stores the first three bgcolor values only, so this fourth one does not
        // reach the document.
        s.bgcolor[3] = 255.0f;
        for (const int* k = e.sprites; *k >= 0; ++k) s.sprites[*k] = 1;
    }
}
