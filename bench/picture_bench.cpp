// Picture decoding: our JPEG decode of a 24-megapixel camera-sized file beside the
// bare library loop on the same file. The file is made once, at the first case.
#include <benchmark/benchmark.h>

#include "render/picture.h"

#include <jpeglib.h>
#include <libexif/exif-data.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int k_width = 6000;
constexpr int k_height = 4000;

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

struct bench_file {
    std::string path;

    bench_file()
    {
        path = (std::filesystem::temp_directory_path() / "wavelume-bench-24mp.jpg").string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file) return;
        jpeg_compress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_compress(&cinfo);
        jpeg_stdio_dest(&cinfo, file);
        cinfo.image_width = k_width;
        cinfo.image_height = k_height;
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, 90, TRUE);
        jpeg_start_compress(&cinfo, TRUE);
        const std::vector<unsigned char> exif = camera_exif();
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned int>(exif.size()));
        // Smooth shapes with a little grain, so the entropy coder works about as
        // hard as on a photograph.
        std::vector<unsigned char> row(k_width * 3);
        uint32_t noise = 12345;
        while (cinfo.next_scanline < cinfo.image_height) {
            const int y = static_cast<int>(cinfo.next_scanline);
            for (int x = 0; x < k_width; ++x) {
                const float shade = 0.5f + 0.5f * std::sin(x * 0.004f + std::sin(y * 0.003f) * 3.0f);
                for (int c = 0; c < 3; ++c) {
                    noise = noise * 1103515245u + 12345u;
                    const int grain = static_cast<int>((noise >> 16) & 31) - 16;
                    const int v = static_cast<int>(shade * (80 + c * 60)) + (y * 60 / k_height) + grain;
                    row[x * 3 + c] = static_cast<unsigned char>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
            JSAMPROW pointer = row.data();
            jpeg_write_scanlines(&cinfo, &pointer, 1);
        }
        jpeg_finish_compress(&cinfo);
        jpeg_destroy_compress(&cinfo);
        std::fclose(file);
    }
    ~bench_file() { std::remove(path.c_str()); }
};

const std::string& file_path()
{
    static bench_file file;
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

// The library alone: its own file source and defaults, every row pointer handed
// over at once so that it fills as many rows a call as it likes.
void decode_jpeg_bare_24mp(benchmark::State& state)
{
    const std::string& path = file_path();
    std::vector<JSAMPROW> rows(k_height);
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) {
            state.SkipWithError("the picture cannot be opened");
            break;
        }
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr errors;
        cinfo.err = jpeg_std_error(&errors);
        jpeg_create_decompress(&cinfo);
        jpeg_stdio_src(&cinfo, file);
        jpeg_read_header(&cinfo, TRUE);
        jpeg_start_decompress(&cinfo);
        const std::size_t row_bytes = static_cast<std::size_t>(cinfo.output_width) * cinfo.output_components;
        unsigned char* pixels = static_cast<unsigned char*>(std::malloc(row_bytes * cinfo.output_height));
        for (unsigned y = 0; y < cinfo.output_height; ++y) rows[y] = pixels + y * row_bytes;
        while (cinfo.output_scanline < cinfo.output_height)
            jpeg_read_scanlines(&cinfo, &rows[cinfo.output_scanline], cinfo.output_height - cinfo.output_scanline);
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        std::fclose(file);
        benchmark::DoNotOptimize(pixels);
        std::free(pixels);
    }
}
BENCHMARK(decode_jpeg_bare_24mp)->Name("decode_jpeg_bare/24mp")->Unit(benchmark::kMillisecond);

}  // namespace
