/*
 * Synthesises a 6000 x 4000 JPEG in the temporary folder and times libjpeg decoding a file with
 * nothing around it. The constructor compresses the picture one row at a time and keeps its path,
 * the destructor deletes the file at that path, and the decode loop reopens the path it is given
 * on every iteration. The object therefore has to outlive the benchmark that reads its file.
 * Pixels come from a fixed formula and a fixed seed, so the workload does not change between runs.
 */
#include "bench/camera_jpeg.h"

#include <jpeglib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

camera_jpeg::camera_jpeg(const char* file_name, const std::vector<unsigned char>& app1)
{
    path = (std::filesystem::temp_directory_path() / file_name).string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    // The object still exists after a failed open, with its path set; a missing file then shows up
    // when decode_bare_jpeg skips its run.
    if (!file) return;
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    // The error manager must be in place before jpeg_create_compress, which already reports
    // through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = k_camera_width;
    cinfo.image_height = k_camera_height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers may only go between jpeg_start_compress and the first scanline.
    if (!app1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), static_cast<unsigned int>(app1.size()));
    // Smooth shapes with a little grain, so the entropy coder works about as
    // hard as on a photograph.
    std::vector<unsigned char> row(k_camera_width * 3);
    uint32_t noise = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = static_cast<int>(cinfo.next_scanline);
        for (int x = 0; x < k_camera_width; ++x) {
            const float shade = 0.5f + 0.5f * std::sin(x * 0.004f + std::sin(y * 0.003f) * 3.0f);
            for (int c = 0; c < 3; ++c) {
                noise = noise * 1103515245u + 12345u;
                // The low bits of such a generator repeat quickly, so bits 16 to 20 are taken:
                // 0..31, shifted to -16..15.
                const int grain = static_cast<int>((noise >> 16) & 31) - 16;
                // Full shade in channel 2 on the last row gives 200 + 59 + up to 15 = 274, hence
                // the clamp.
                const int v = static_cast<int>(shade * (80 + c * 60)) + (y * 60 / k_camera_height) + grain;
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

camera_jpeg::~camera_jpeg() { std::remove(path.c_str()); }

void decode_bare_jpeg(benchmark::State& state, const std::string& path)
{
    // Sized for the generated picture, so `path` must not name one with more than 4000 rows.
    std::vector<JSAMPROW> rows(k_camera_height);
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
        // malloc leaves the buffer uncleared, so the timing holds no extra pass over the pixels.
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
