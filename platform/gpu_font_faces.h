// Inside the graphics seam: the faces behind a D3DX font. The main face is the
// font matcher's answer for the name and weight; a character the main face has no
// glyph for is taken from another installed face that has one, as desktop text
// stacks do, found by the matcher and kept for the next such character.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <cstdint>

constexpr int k_fallback_faces = 8;
constexpr int k_missing_slots = 1024;  // open addressing by code point
constexpr std::size_t k_font_path_size = 4096;
constexpr std::size_t k_font_family_size = 256;

struct gpu_fallback_face {
    FT_Face face;  // null: a free slot
    int index;
    uint32_t last_used;
    char path[k_font_path_size];
};

struct gpu_font_faces {
    FT_Library library;
    FT_Face main;
    // What the main face was asked for; fallbacks are asked for the same.
    char family[k_font_family_size];
    int fc_weight, fc_slant;
    FT_F26Dot6 em;  // the main face's em in 26.6 pixels, which fallbacks take too
    int32_t ascent, line_height;

    gpu_fallback_face fallbacks[k_fallback_faces];
    uint32_t clock;  // stamps last_used

    // Characters no installed face has, so a frame does not ask the matcher
    // again: code + 1, 0 free. Emptied when three quarters full, which a caption's
    // 2047 bytes cannot reach, so one caption never asks twice.
    uint32_t missing[k_missing_slots];
    uint32_t missing_count;
    uint32_t searches;  // questions put to the matcher for a fallback
};

// Finds and sizes the main face (height as D3DX takes it: positive the cell,
// negative the em); false when there is none.
bool gpu_faces_open(gpu_font_faces* faces, const char* family, uint32_t weight, bool italic, int32_t height);
// Releases every face, the fallbacks with the main one.
void gpu_faces_close(gpu_font_faces* faces);
// The face that draws `code` and its glyph index in it: the main face when it has
// the character, else a fallback face that has it, else the main face with index 0
// (its .notdef box).
FT_Face gpu_faces_pick(gpu_font_faces* faces, uint32_t code, FT_UInt* glyph_index);
