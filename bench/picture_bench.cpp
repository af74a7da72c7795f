// Picture decoding: our JPEG decode of a 24-megapixel camera-sized file beside the
// bare library loop on the same file. The file is made once, at the first case.
#include <benchmark/benchmark.h>

#include "bench/camera_jpeg.h"
#include "render/picture.h"

#include <libexif/exif-data.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// An Exif block as a camera writes one, with the capture date in it.
std::vector<unsigned char> camera_exif()
{
    ExifData* data = exif_data_new();
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(data->ifd[EXIF_IFD_EXIF], entry);
    exif_entry_initialize(entry, EXIF_TAG_DATE_TIME_ORIGINAL);
    exif_entry_unref(entry);
    unsigned char* bytes = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &bytes, &size);
    exif_data_unref(data);
    std::vector<unsigned char> segment(bytes, bytes + size);
    std::free(bytes);
    return segment;
}

const std::string& file_path()
{
    static camera_jpeg file("wavelume-bench-24mp.jpg", camera_exif());
    return file.path;
}

void decode_jpeg_24mp(benchmark::State& state)
{
    const std::string& path = file_path();
    const picture_cancel cancel{0};
    for (auto _ : state) {
        decoded_image* image = decode_jpeg(path.c_str(), &cancel);
        if (!image) {
            state.SkipWithError("the picture did not decode");
            break;
        }
        benchmark::DoNotOptimize(image->pixels[0]);
        free_picture(image);
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(path)) / 1e6;
}
BENCHMARK(decode_jpeg_24mp)->Name("decode_jpeg/24mp")->Unit(benchmark::kMillisecond);

// The library alone, for the ratio.
void decode_jpeg_bare_24mp(benchmark::State& state) { decode_bare_jpeg(state, file_path()); }
BENCHMARK(decode_jpeg_bare_24mp)->Name("decode_jpeg_bare/24mp")->Unit(benchmark::kMillisecond);

}  // namespace
