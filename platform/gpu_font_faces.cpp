// The faces of a D3DX font: the matcher's face for the name and weight, and the
// fallback faces for characters it lacks, each found once and kept.
#include "platform/gpu_font_faces.h"

#include <fontconfig/fontconfig.h>
#include FT_TRUETYPE_TABLES_H

#include <cstdio>
#include <cstring>

// The matcher's file for the family, weight and slant; with `code`, the best face
// that has that character, or false when no installed face has it.
static bool match_file(const gpu_font_faces* faces, const uint32_t* code, char* path, std::size_t size, int* index)
{
    if (!FcInit()) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(faces->family));
    FcPatternAddInteger(pattern, FC_WEIGHT, faces->fc_weight);
    FcPatternAddInteger(pattern, FC_SLANT, faces->fc_slant);
    FcCharSet* wanted = nullptr;
    if (code) {
        // Outlines in one colour are what the atlas can hold.
        wanted = FcCharSetCreate();
        if (!wanted || !FcCharSetAddChar(wanted, *code) || !FcPatternAddCharSet(pattern, FC_CHARSET, wanted)) {
            if (wanted) FcCharSetDestroy(wanted);
            FcPatternDestroy(pattern);
            return false;
        }
        FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
        FcPatternAddBool(pattern, FC_COLOR, FcFalse);
    }
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (wanted) FcCharSetDestroy(wanted);
    if (!match) return false;
    FcChar8* file = nullptr;
    bool found = FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file &&
                 std::strlen(reinterpret_cast<const char*>(file)) < size;
    if (found && code) {
        // The matcher always answers; the best answer may still lack the character.
        FcCharSet* has = nullptr;
        found = FcPatternGetCharSet(match, FC_CHARSET, 0, &has) == FcResultMatch && FcCharSetHasChar(has, *code);
    }
    if (found) {
        std::strcpy(path, reinterpret_cast<const char*>(file));
        if (FcPatternGetInteger(match, FC_INDEX, 0, index) != FcResultMatch) *index = 0;
    }
    FcPatternDestroy(match);
    return found;
}

// A positive height is the character cell (ascent plus descent, as the font's
// Windows metrics give them); a negative one the em size.
static bool size_main_face(gpu_font_faces* faces, int32_t height)
{
    FT_Face face = faces->main;
    double units = face->units_per_EM ? face->units_per_EM : 2048;
    double ascent = face->ascender, descent = -face->descender;
    if (const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
        if (os2->usWinAscent + os2->usWinDescent > 0) {
            ascent = os2->usWinAscent;
            descent = os2->usWinDescent;
        }
    }
    if (ascent + descent <= 0) return false;
    if (height == 0) height = 16;
    const double em = height > 0 ? height * units / (ascent + descent) : -height;
    faces->em = static_cast<FT_F26Dot6>(em * 64.0 + 0.5);
    if (FT_Set_Char_Size(face, 0, faces->em, 72, 72) != 0) return false;
    faces->ascent = static_cast<int32_t>(ascent * em / units + 0.5);
    faces->line_height = faces->ascent + static_cast<int32_t>(descent * em / units + 0.5);
    return true;
}

bool gpu_faces_open(gpu_font_faces* faces, const char* family, uint32_t weight, bool italic, int32_t height)
{
    std::snprintf(faces->family, sizeof faces->family, "%s", family);
    faces->fc_weight = FcWeightFromOpenType(weight ? static_cast<int>(weight) : 400);
    faces->fc_slant = italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
    char path[k_font_path_size];
    int index = 0;
    if (!match_file(faces, nullptr, path, sizeof path, &index)) return false;
    return FT_Init_FreeType(&faces->library) == 0 && FT_New_Face(faces->library, path, index, &faces->main) == 0 &&
           size_main_face(faces, height);
}

void gpu_faces_close(gpu_font_faces* faces)
{
    for (gpu_fallback_face& f : faces->fallbacks) {
        if (f.face) FT_Done_Face(f.face);
        f.face = nullptr;
    }
    if (faces->main) FT_Done_Face(faces->main);
    faces->main = nullptr;
    if (faces->library) FT_Done_FreeType(faces->library);
    faces->library = nullptr;
}

static uint32_t missing_slot(uint32_t code) { return (code * 2654435761u) % k_missing_slots; }

static bool is_missing(const gpu_font_faces* faces, uint32_t code)
{
    for (uint32_t i = missing_slot(code); faces->missing[i] != 0; i = (i + 1) % k_missing_slots)
        if (faces->missing[i] == code + 1) return true;
    return false;
}

static void add_missing(gpu_font_faces* faces, uint32_t code)
{
    if (faces->missing_count >= k_missing_slots * 3 / 4) {
        std::memset(faces->missing, 0, sizeof faces->missing);
        faces->missing_count = 0;
    }
    uint32_t i = missing_slot(code);
    while (faces->missing[i] != 0) i = (i + 1) % k_missing_slots;
    faces->missing[i] = code + 1;
    ++faces->missing_count;
}

// The cached face for a file, loading it (in place of the one used longest ago
// when all slots are taken) at the main face's size; null when it cannot be used.
static gpu_fallback_face* fallback_for_file(gpu_font_faces* faces, const char* path, int index)
{
    gpu_fallback_face* slot = &faces->fallbacks[0];
    for (gpu_fallback_face& f : faces->fallbacks) {
        if (f.face && f.index == index && std::strcmp(f.path, path) == 0) return &f;
        if (slot->face && (!f.face || f.last_used < slot->last_used)) slot = &f;
    }
    FT_Face face = nullptr;
    if (FT_New_Face(faces->library, path, index, &face) != 0) return nullptr;
    if (FT_Set_Char_Size(face, 0, faces->em, 72, 72) != 0) {
        FT_Done_Face(face);
        return nullptr;
    }
    if (slot->face) FT_Done_Face(slot->face);
    slot->face = face;
    slot->index = index;
    std::snprintf(slot->path, sizeof slot->path, "%s", path);
    return slot;
}

FT_Face gpu_faces_pick(gpu_font_faces* faces, uint32_t code, FT_UInt* glyph_index)
{
    *glyph_index = FT_Get_Char_Index(faces->main, code);
    if (*glyph_index != 0) return faces->main;
    // No face draws a control character; nothing lies past the last code point.
    if (code < 0x20 || (code >= 0x7F && code < 0xA0) || code > 0x10FFFF || is_missing(faces, code)) return faces->main;
    for (gpu_fallback_face& f : faces->fallbacks) {
        if (!f.face) continue;
        const FT_UInt index = FT_Get_Char_Index(f.face, code);
        if (index != 0) {
            f.last_used = ++faces->clock;
            *glyph_index = index;
            return f.face;
        }
    }
    ++faces->searches;
    char path[k_font_path_size];
    int index = 0;
    if (match_file(faces, &code, path, sizeof path, &index)) {
        if (gpu_fallback_face* f = fallback_for_file(faces, path, index)) {
            const FT_UInt glyph = FT_Get_Char_Index(f->face, code);
            f->last_used = ++faces->clock;
            if (glyph != 0) {
                *glyph_index = glyph;
                return f->face;
            }
        }
    }
    add_missing(faces, code);
    return faces->main;
}
