// frame_renderer: runs the program's own frame hook (frame update, drawing and
// caption) on an offscreen device with a driven clock, and writes the frames
// asked for as PNG files. No display is needed. Picture builds are waited for
// without advancing the clock, so the same options give the same frames.
//
//   build/tools/frame_renderer --style 3 --time 12 --size 1024x768 --out smooth.png
//   build/tools/frame_renderer --time 8,12,20 --out frames/pool   (pool-8.0s.png, ...)
//
// Options:
//   --style N      stock style 0 to 7 (0 "Shimmering Pool", the default style)
//   --time T[,T]   driven seconds at which to write a frame (default 12)
//   --size WxH     back buffer in pixels (default 1024x768)
//   --fps F        frames per driven second (default 50)
//   --detail D     cells of the fluid grid (default the document's 15000)
//   --picture P    a picture file to show instead of the built-in photograph
//   --caption C    the caption text (default the document's)
//   --seed S       seed of the sprites' random numbers (default 1)
//   --multisample  the device as the saver's after its window's first size
//                  notification: reset with multisampling where it is offered
//   --out PATH     the file for one time, else the prefix of the files
#include "config/config_doc.h"
#include "config/config_file.h"
#include "config/fluid_style.h"
#include "diagnostics/console_log.h"
#include "host/corvane.h"
#include "host/frame_timer.h"
#include "host/host_settings.h"
#include "host/random.h"
#include "host/scratch_stack.h"
#include "platform/os.h"
#include "render/gfx_device.h"
#include "tools/rgb_png.h"


#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct options {
    int style = 0;
    std::vector<float> times{12.0f};
    int width = 1024, height = 768;
    int fps = 50;
    int detail = 0;
    std::string picture;
    std::string caption;
    bool has_caption = false;
    uint32_t seed = 1;
    bool multisample = false;
    std::string out = "frame.png";
};

void usage()
{
    std::fprintf(stderr,
                 "usage: frame_renderer [--style 0-7] [--time T[,T...]] [--size WxH] [--fps F] [--detail D]\n"
                 "                      [--picture FILE] [--caption TEXT] [--seed S] [--multisample] [--out PATH]\n");
}

bool parse_int(const char* text, int low, int high, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || end == text || *end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

bool parse_times(const char* text, std::vector<float>* out)
{
    out->clear();
    for (const char* p = text; *p;) {
        char* end = nullptr;
        const float t = std::strtof(p, &end);
        if (end == p || !(t >= 0.0f && t <= 3600.0f)) return false;
        out->push_back(t);
        if (*end == ',') ++end;
        else if (*end) return false;
        p = end;
    }
    std::sort(out->begin(), out->end());
    return !out->empty();
}

bool parse_options(int argc, char** argv, options* o)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--multisample") {
            o->multisample = true;
            continue;
        }
        if (i + 1 >= argc) return false;
        const char* v = argv[++i];
        if (a == "--style") {
            if (!parse_int(v, 0, k_stock_styles - 1, &o->style)) return false;
        } else if (a == "--time") {
            if (!parse_times(v, &o->times)) return false;
        } else if (a == "--size") {
            int w = 0, h = 0;
            char tail = 0;
            if (std::sscanf(v, "%dx%d%c", &w, &h, &tail) != 2 || w < 16 || h < 16 || w > 8192 || h > 8192)
                return false;
            o->width = w;
            o->height = h;
        } else if (a == "--fps") {
            if (!parse_int(v, 1, 1000, &o->fps)) return false;
        } else if (a == "--detail") {
            if (!parse_int(v, 9, 1000000, &o->detail)) return false;
        } else if (a == "--picture") {
            o->picture = v;
        } else if (a == "--caption") {
            o->caption = v;
            o->has_caption = true;
        } else if (a == "--seed") {
            int s = 0;
            if (!parse_int(v, 0, 2147483647, &s)) return false;
            o->seed = static_cast<uint32_t>(s);
        } else if (a == "--out") {
            o->out = v;
        } else {
            return false;
        }
    }
    return true;
}

// The back buffer as an RGB PNG.
bool write_frame(const char* path, int width, int height)
{
    std::vector<uint8_t> bgra(static_cast<std::size_t>(width) * height * 4);
    if (gpu_failed(gpu_read_back_buffer(g_gfx->device, bgra.data(), width * 4))) return false;
    std::vector<png_byte> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0, n = static_cast<std::size_t>(width) * height; i < n; ++i) {
        rgb[i * 3] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4];
    }
    return write_rgb_png(path, width, height, rgb);
}

std::string frame_path(const options& o, float t)
{
    if (o.times.size() == 1) return o.out;
    // As many decimals as the time has, up to milliseconds, and at least one:
    // 15 and 15.02 give "-15.0s.png" and "-15.02s.png".
    char number[32];
    std::snprintf(number, sizeof number, "%.3f", t);
    std::size_t length = std::strlen(number);
    while (length > 0 && number[length - 1] == '0' && number[length - 2] != '.') --length;
    number[length] = 0;
    return o.out + "-" + number + "s.png";
}

// A build in progress is finished before the clock moves on.
void wait_for_loader(cls_corvane* app)
{
    while (app->loader_thread && !scene_is_ready(app->next_scene) &&
           app->next_scene->status.load() != k_status_cancelled)
        os_sleep(1);
}

// The configuration: the built-in document with the chosen stock style as its
// only style. The start position is "first", so nothing is ever saved.
config_doc* make_config(const options& o)
{
    config_doc* doc = config_open("");
    fill_stock_styles();
    fluid_style style = stock_styles[o.style];
    // The stock entries keep the editor form; the file stores the same keywords.
    write_style(doc, 0, style);
    doc->set_text("xml.settings.start", "first");
    if (o.detail) doc->set_int("xml.settings.detail", o.detail);
    if (!o.picture.empty()) doc->set_text("xml.files.path[0]", o.picture.c_str());
    if (o.has_caption) doc->set_text("xml.settings.text", o.caption.c_str());
    return doc;
}

int render(const options& o)
{
    host_settings* h = g_host;
    h->mode = run_saver;
    h->main_window = 0;
    h->bits_per_pixel = 32;
    // The device is made for the target's whole size either way. The created one
    // cannot be multisampled (its swap effect is copy); the reset that a size
    // change brings can, so a multisampled run starts from another size.
    h->back_buffer_width = o.multisample ? o.width + 1 : o.width;
    h->back_buffer_height = o.height;
    h->scratch = scratch_create();
    frame_timer timer{};
    h->timer = &timer;
    gpu_set_offscreen_size(static_cast<uint32_t>(o.width), static_cast<uint32_t>(o.height));
    os_clock_set_manual(true);
    os_clock_set(1000);

    cls_corvane app;
    h->application = &app;
    random_seed(o.seed);
    app.config = make_config(o);
    int written = 0;
    try {
        create_device();
        app.create_device_objects();
        if (o.multisample) resize_device(o.width, o.height);
        const uint32_t step = static_cast<uint32_t>(1000 / o.fps);
        std::size_t next = 0;
        bool failed = false;
        while (next < o.times.size() && !failed) {
            wait_for_loader(&app);
            os_clock_advance(step);
            frame_timer_update(&timer);
            draw_frame_scene();
            while (next < o.times.size() && timer.total_time >= o.times[next]) {
                const std::string path = frame_path(o, o.times[next]);
                if (!write_frame(path.c_str(), o.width, o.height)) {
                    std::fprintf(stderr, "frame_renderer: cannot write %s\n", path.c_str());
                    failed = true;
                    break;
                }
                std::printf("%s  T %.2f s  %s\n", path.c_str(), timer.total_time, app.current_scene->style.name);
                ++written;
                ++next;
            }
            present();
        }
    } catch (const char* text) {
        std::fprintf(stderr, "frame_renderer: %s\n", text);
    }
    app.release();
    release_device();
    config_close(app.config);
    app.config = nullptr;
    scratch_destroy(h->scratch);
    h->scratch = nullptr;
    h->timer = nullptr;
    h->application = nullptr;
    return written == static_cast<int>(o.times.size()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    options o;
    if (!parse_options(argc, argv, &o)) {
        usage();
        return 2;
    }
    return render(o);
}
