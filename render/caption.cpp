// The caption: the configured text with its tokens replaced by facts about the
// picture on screen, white over a black shadow, fading on a 30-second cycle and
// changing between top and bottom. Before the first picture: the loading text.
#include "render/caption.h"

#include "config/config_doc.h"
#include "config/text_util.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/host_settings.h"
#include "platform/os.h"
#include "render/decoded_image.h"
#include "render/gfx_device.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

static const char* const k_month_names[12] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};

constexpr std::size_t k_piece_max = 255;

static float total_time()
{
    const frame_timer* timer = g_host->timer;
    return timer ? phase_time(timer->total_time) : 0.0f;
}

void format_caption_time(char* out, std::size_t out_size, int year, int month, int day, int hour, int minute)
{
    const char* name = month >= 1 && month <= 12 ? k_month_names[month - 1] : "";
    std::snprintf(out, out_size, "%s,%d,%d %d:%02d", name, day, year, hour % 12, minute);
}

// The first `limit` bytes of a text longer than that, less any part of a UTF-8
// character they end inside of.
static std::size_t cut_at_character(const char* text, std::size_t limit)
{
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0u) == 0x80u) --limit;
    return limit;
}

// Appends to a text of fixed room, cutting (never inside a UTF-8 character) at the end.
struct caption_writer {
    char* out;
    std::size_t room;  // bytes for characters, the terminator excluded
    std::size_t used;
    bool cut;  // nothing follows a cut

    void append(const char* text, std::size_t length)
    {
        if (cut) return;
        if (length > room - used) {
            length = cut_at_character(text, room - used);
            cut = true;
        }
        std::memcpy(out + used, text, length);
        used += length;
        out[used] = 0;
    }
    void append(const char* text) { append(text, std::strlen(text)); }
};

// The path from its last separator of this platform on (a backslash on Windows),
// else from the last backslash or slash (a path written on the other system),
// else all of it.
static const char* short_name(const char* path)
{
    const char* cut = std::strrchr(path, k_path_separator);
    if (!cut) cut = std::strrchr(path, '\\');
    if (!cut) cut = std::strrchr(path, '/');
    return cut ? cut : path;
}

// A piece whose whole text names a token, in any case, is replaced.
static void append_piece(caption_writer* w, const scene_state* scene, const char* piece, std::size_t length)
{
    if (text_equal_nocase_n(piece, length, "time")) {
        const std::time_t now = std::time(nullptr);
        const std::tm* local = std::localtime(&now);
        char text[64] = "";
        if (local)
            format_caption_time(text, sizeof text, local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
                                local->tm_hour, local->tm_min);
        w->append(text);
    } else if (text_equal_nocase_n(piece, length, "picdate")) {
        const char* date = scene->picture ? scene->picture->date : "";
        w->append(date[0] ? date : "unknown");
    } else if (text_equal_nocase_n(piece, length, "longname")) {
        w->append(scene->path);
    } else if (text_equal_nocase_n(piece, length, "shortname")) {
        w->append(short_name(scene->path));
    } else if (text_equal_nocase_n(piece, length, "mode")) {
        w->append(scene->style.name);
    } else {
        w->append(piece, length);
    }
}

void expand_caption(const char* caption, const scene_state* scene, char* out, std::size_t out_size)
{
    if (!out || out_size == 0) return;
    out[0] = 0;
    caption_writer w{out, out_size - 1, 0, false};
    // The text cut at every "$": a "$" at the very end adds no empty piece, two
    // in a row give one. The pieces are read in place rather than copied.
    for (const char* rest = caption ? caption : ""; *rest;) {
        const char* dollar = std::strchr(rest, '$');
        const std::size_t length = dollar ? static_cast<std::size_t>(dollar - rest) : std::strlen(rest);
        append_piece(&w, scene, rest, length <= k_piece_max ? length : cut_at_character(rest, k_piece_max));
        if (!dollar) break;
        rest = dollar + 1;
    }
}

caption_fade caption_fade_at(float total_time, int32_t back_buffer_height)
{
    constexpr float k_radians = 0.017453292519943295f;
    const float a = (std::sin((std::fmod(total_time, 30.0f) * 12.0f + 270.0f) * k_radians) + 1.0f) * 0.5f;
    const int64_t half_minutes = static_cast<int64_t>(total_time / 30.0f);
    const float y = half_minutes % 2 != 0 ? static_cast<float>(back_buffer_height) - 100.0f : 15.0f;
    return caption_fade{static_cast<uint8_t>(static_cast<int32_t>(255.0f * a)), static_cast<int32_t>(y)};
}

void draw_caption(cls_corvane* app)
{
    const host_settings* h = g_host;
    const scene_state* cur = app->current_scene;
    char text[k_config_text_size] = "";
    if (app->config) app->config->get_text("xml.settings.text", text, sizeof text);
    char caption[k_caption_size];
    expand_caption(text, cur, caption, sizeof caption);

    const caption_fade fade = caption_fade_at(total_time(), h->back_buffer_height);
    if (h->mode == run_preview) return;
    if (!g_gfx || !g_gfx->font) return;
    const int32_t wb = h->back_buffer_width, hb = h->back_buffer_height, y = fade.y;
    const uint32_t alpha = static_cast<uint32_t>(fade.alpha) << 24;
    gpu_rect shadow{17, y + 2, wb - 13, hb + y + 2};
    gpu_draw_text(g_gfx->font, caption, -1, &shadow, gpu_dt_left | gpu_dt_top | gpu_dt_noclip, alpha);
    gpu_rect front{15, y, wb - 15, hb + y};
    gpu_draw_text(g_gfx->font, caption, -1, &front, gpu_dt_left | gpu_dt_top | gpu_dt_noclip, alpha | 0x00FFFFFFu);
}

void loading_text(float total_time, char* out, std::size_t out_size)
{
    if (!out || out_size == 0) return;
    const int64_t half_seconds = static_cast<int64_t>(2.0f * total_time);
    const int extra = static_cast<int>(half_seconds % 5);
    std::snprintf(out, out_size, "Loading initial image.%.*s", extra < 0 ? 0 : extra, "....");
}

void draw_loading_screen(cls_corvane* /*app*/)
{
    const host_settings* h = g_host;
    const int32_t wb = h->back_buffer_width, hb = h->back_buffer_height;
    set_viewport(wb, hb);
    set_scissor(wb, hb);
    set_projection(static_cast<float>(wb), static_cast<float>(hb), 0.0f);
    apply_viewport();
    if (!g_gfx || !g_gfx->device) throw k_d3d_error;
    gfx_check(gpu_set_render_state(g_gfx->device, gpu_rs_colorwriteenable, 0xF));
    g_gfx->clear_depth = 1.0f;
    set_clear_colour(0, 0, 0);
    clear_target();
    char text[256];
    loading_text(total_time(), text, sizeof text);
    draw_text(0, 0, text, 255, 255, 255, 255, wb, hb);
}
