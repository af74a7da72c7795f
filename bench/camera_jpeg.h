// A camera-sized JPEG for the decoding benchmarks, made in the temporary folder,
// and the bare library decode to set our own decode beside.
#pragma once

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

constexpr int k_camera_width = 6000;
constexpr int k_camera_height = 4000;

// A 24-megapixel picture at quality 90, removed again when the object goes.
// `app1`, when given, is written as the file's APP1 marker (an Exif block).
struct camera_jpeg {
    std::string path;
    explicit camera_jpeg(const char* file_name, const std::vector<unsigned char>& app1 = {});
    ~camera_jpeg();
    camera_jpeg(const camera_jpeg&) = delete;
    camera_jpeg& operator=(const camera_jpeg&) = delete;
};

// The library alone on the file at `path`: its own file source and defaults,
// every row pointer handed over at once so that it fills as many rows a call as
// it likes.
void decode_bare_jpeg(benchmark::State& state, const std::string& path);
