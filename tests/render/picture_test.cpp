// Picture decoding, on fixtures made at run time (picture_fixtures.h).
#include "render/picture.h"

#include "tests/render/picture_fixtures.h"

#include "diagnostics/console_log.h"
#include "diagnostics/memory.h"
#include "host/host_settings.h"
#include "platform/os.h"
#include "resources/resources.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <zlib.h>

namespace {

using namespace picture_fixture;

// A PNG chunk as the file holds it: length, type, data, check sum. `claimed`
// stands for the length field when the data is not all there.
bytes png_chunk(const char* type, const bytes& data, uint32_t claimed = 0)
{
    bytes chunk;
    auto put = [&chunk](uint32_t v) {
        // Most significant byte first, as PNG stores its integers: 13 goes out as 0, 0, 0, 13.
        for (int shift = 24; shift >= 0; shift -= 8) chunk.push_back(static_cast<unsigned char>(v >> shift));
    };
    // Zero means no claim, so the field then holds the true size of the data.
    put(claimed ? claimed : static_cast<uint32_t>(data.size()));
    for (int i = 0; i < 4; ++i) chunk.push_back(static_cast<unsigned char>(type[i]));
    for (unsigned char b : data) chunk.push_back(b);
    // The check sum covers type and data but not the length, hence the skip of 4 bytes. A chunk
    // with a claimed length ends without one: with empty data it is just 8 bytes, length and type.
    if (!claimed) put(static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))));
    return chunk;
}

// The process's peak resident memory in kB, and its reset to what it holds now
// (where the system allows it; otherwise the peak stays that of the whole run).
long peak_memory_kb()
{
    std::ifstream status("/proc/self/status");
    // The label "VmHWM:" is 6 characters long; atol skips the blanks after it and stops at the
    // unit. If the file can't be opened or has no such line, the result is -1, which callers must
    // tell from a real reading.
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Writing 5 to clear_refs sets the peak back to the present resident size. The temporary stream is
// flushed and closed at the end of the statement, so the reset has been asked for by the time this
// returns. A refusal by the system goes unreported.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Gives a failed decode a text of its own, so that it can't pass for a picture without a date,
// whose text is empty. The date is copied into the returned string before the image is freed.
std::string date_of(const bytes& jpeg)
{
    image_ptr image(decode_jpeg_memory(jpeg.data(), jpeg.size(), nullptr));
    if (!image || !image->pixels[0]) return "<no picture>";
    return image->date;
}

// The decoder is picked by the last extension, in any mix of cases, and never by the content. JPEG
// bytes named photo.jpg.png therefore go to the PNG decoder and fail, and the same bytes with no
// extension or an unlisted one aren't decoded at all.
TEST_F(picture_test, extension_chooses_the_decoder)
{
    const bytes jpeg = make_jpeg({});
    const bytes png = make_png({}, rgb_ramp);
    const struct {
        const char* name;
        const bytes* content;
        bool decodes;
    } cases[] = {
        {"photo.JPG", &jpeg, true},      {"photo.Jpeg", &jpeg, true},    {"photo.jpg", &jpeg, true},
        {"photo.PNG", &png, true},       {"photo", &jpeg, false},        {"photo.bmp", &jpeg, false},
        {"photo.jpg.txt", &jpeg, false}, {"photo.jpg.png", &jpeg, false}, {"photo.png.jpg", &png, false},
    };
    for (const auto& c : cases) {
        image_ptr image(load_picture(write(c.name, *c.content).c_str(), nullptr));
        EXPECT_EQ(c.decodes, image != nullptr) << c.name;
    }
    EXPECT_EQ(nullptr, load_picture((folder / "missing.jpg").string().c_str(), nullptr));
    EXPECT_EQ(nullptr, load_picture((folder / "missing.png").string().c_str(), nullptr));
}

// Checks that the component count of the file carries through (3, 1 or 4) and that the samples
// equal those of the reference decode byte for byte.
TEST_F(picture_test, jpeg_components_and_rows_follow_the_library)
{
    const struct {
        J_COLOR_SPACE space;
        int components;
    } cases[] = {{JCS_RGB, 3}, {JCS_GRAYSCALE, 1}, {JCS_CMYK, 4}};
    for (const auto& c : cases) {
        jpeg_setup setup;
        setup.width = 37;  // neither a multiple of the block size nor of 4
        setup.height = 23;
        setup.space = c.space;
        setup.components = c.components;
        const bytes jpeg = make_jpeg(setup);
        image_ptr image(decode_jpeg(write("picture.jpg", jpeg).c_str(), nullptr));
        ASSERT_NE(nullptr, image);
        EXPECT_EQ(37, image->width);
        EXPECT_EQ(23, image->height);
        EXPECT_EQ(c.components, image->components);
        ASSERT_NE(nullptr, image->pixels[0]);
        // Only plane 0 is filled by a decode; the others must stay null.
        for (int i = 1; i < k_image_planes; ++i) EXPECT_EQ(nullptr, image->pixels[i]);
        const bytes expected = reference_decode(jpeg);
        // The rows are compared as one block, so they must follow each other without padding. At
        // 37 pixels of 3 components a row is 111 bytes; rounding it up to 112 would shift the
        // second row and fail here.
        EXPECT_EQ(0, std::memcmp(expected.data(), image->pixels[0], expected.size())) << c.components;
    }
}

// A flat colour with three well separated values, so that swapped channels can't be mistaken for
// coding loss.
TEST_F(picture_test, colour_jpeg_gives_red_first)
{
    jpeg_setup setup;
    const bytes jpeg = make_jpeg(setup, [](int, int, int c) -> unsigned char { return c == 0 ? 250 : c == 1 ? 120 : 10; });
    image_ptr image(decode_jpeg_memory(jpeg.data(), jpeg.size(), nullptr));
    ASSERT_NE(nullptr, image);
    // Pixel (8, 8) of a picture 16 wide: (8 * 16 + 8) * 3 = byte 408. JPEG is lossy, hence the
    // tolerance of 4 below.
    const unsigned char* p = image->pixels[0] + (8 * 16 + 8) * 3;
    EXPECT_NEAR(250, p[0], 4);
    EXPECT_NEAR(120, p[1], 4);
    EXPECT_NEAR(10, p[2], 4);
}

// The original date wins, and the digitized one is the fallback, also when the original is there
// with a type other than text (Exif type 2 is text, 7 is undefined bytes). The date-time tag alone
// counts as no date. A later segment that brings no date must not wipe out one already found.
TEST_F(picture_test, exif_date_original_then_digitized)
{
    const std::string long_date(300, '7');
    const bytes xmp_bytes = [] {
        // The XMP marker has a zero byte inside, so the text is taken by its array size; a plain C
        // string would end at that zero.
        const char text[] = "http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>";
        return bytes(text, text + sizeof text);
    }();
    const struct {
        const char* what;
        std::vector<bytes> app1;
        std::string date;
    } cases[] = {
        {"both", {make_exif({{false, k_original, 2, k_date_a}, {false, k_digitized, 2, k_date_b}})}, k_date_a},
        {"digitized only", {make_exif({{false, k_digitized, 2, k_date_b}})}, k_date_b},
        {"original not text", {make_exif({{false, k_original, 7, k_date_a}, {false, k_digitized, 2, k_date_b}})}, k_date_b},
        {"neither", {make_exif({{true, k_date_time, 2, k_date_a}})}, ""},
        {"no Exif", {}, ""},
        {"XMP only", {xmp_bytes}, ""},
        {"XMP after Exif", {make_exif({{false, k_original, 2, k_date_a}}), xmp_bytes}, k_date_a},
        {"later Exif without a date", {make_exif({{false, k_original, 2, k_date_a}}), make_exif({})}, k_date_a},
        {"longer than the record", {make_exif({{false, k_original, 2, long_date}})}, long_date.substr(0, 255)},
    };
    for (const auto& c : cases) {
        jpeg_setup setup;
        setup.app1 = c.app1;
        EXPECT_EQ(c.date, date_of(make_jpeg(setup))) << c.what;
    }
}

// The loader thread decodes while the main thread may decode too: each decode
// keeps its own date.
struct dated_decodes {
    // One per thread, so neither the input nor the counter is shared while both threads run. The
    // results are read once the second thread is finished with.
    bytes jpeg;
    std::string date;
    int mismatches;
};

// Has the signature the thread start wants, so the same loop serves as thread body and as a direct
// call. Forty rounds give the two threads many chances to overlap; a date kept in storage common
// to both would show up as a mismatch.
void decode_many(void* argument)
{
    dated_decodes* work = static_cast<dated_decodes*>(argument);
    for (int i = 0; i < 40; ++i)
        if (date_of(work->jpeg) != work->date) ++work->mismatches;
}

// The two pictures differ in their date alone, so a date leaking from one decode into the other is
// seen on whichever side received it.
TEST_F(picture_test, decodes_on_two_threads_keep_their_own_dates)
{
    dated_decodes work[2];
    const char* dates[2] = {k_date_a, k_date_b};
    for (int i = 0; i < 2; ++i) {
        jpeg_setup setup;
        setup.width = 256;
        setup.height = 256;
        setup.app1 = {make_exif({{false, k_original, 2, dates[i]}})};
        work[i] = {make_jpeg(setup), dates[i], 0};
    }
    // The second thread must be running before this one starts its own forty decodes, or the two
    // would not overlap.
    os_thread* other = os_thread_start(decode_many, &work[1], false, nullptr);
    ASSERT_NE(nullptr, other);
    decode_many(&work[0]);
    // What follows reads work[1], which lives on this stack frame, so the other thread has to be
    // done with it once this call returns.
    os_thread_close(other);
    EXPECT_EQ(0, work[0].mismatches);
    EXPECT_EQ(0, work[1].mismatches);
}

// Damaged metadata may cost the date but never the picture: each segment must leave the pixels
// decoded and the date terminated within its array.
TEST_F(picture_test, broken_exif_is_ignored)
{
    bytes pointing_out = make_exif({{false, k_original, 2, k_date_a}});
    // The sum walks the segment: 6 for the Exif mark, 8 for the TIFF header, then IFD 0 with its
    // count (2), one entry (12) and next offset (4), then the count of the second directory (2).
    // That entry starts at 34, and its value offset sits 8 bytes in, at 42.
    put32(pointing_out, 6 + 8 + 2 + 12 + 4 + 2 + 8, 60000);  // the date's offset, past the segment
    bytes huge_count = make_exif({{false, k_original, 2, k_date_a}});
    // The same entry's count field, 4 bytes in, at 38. The number is chosen near the top of 32
    // bits: added to an offset of 16 or more it wraps round to a small value, so a bounds check
    // made on the 32-bit sum would let it through.
    put32(huge_count, 6 + 8 + 2 + 12 + 4 + 2 + 4, 0xFFFFFFF0u);
    bytes cut_short = make_exif({{false, k_original, 2, k_date_a}});
    cut_short.resize(cut_short.size() - 12);  // the directory points at data that is not there
    bytes loop = make_exif({{false, k_original, 2, k_date_a}});
    // Offsets count from the TIFF header, and IFD 0 begins right behind its 8 bytes, so 8 points
    // back at IFD 0. A reader that follows the chain without a limit would never return.
    put32(loop, 6 + 8 + 2 + 12, 8);  // IFD 0's next directory is itself
    const bytes header_only = {'E', 'x', 'i', 'f', 0, 0};
    // A well-formed big-endian header whose first directory lies at 0xFFFFFFFF, far outside the 14
    // bytes.
    const bytes garbage = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF};
    // Held by address, so the loop case can be told from the others below.
    const bytes* cases[] = {&pointing_out, &huge_count, &cut_short, &loop, &header_only, &garbage};
    for (const bytes* segment : cases) {
        jpeg_setup setup;
        setup.app1 = {*segment};
        const bytes jpeg = make_jpeg(setup);
        image_ptr image(decode_jpeg_memory(jpeg.data(), jpeg.size(), nullptr));
        ASSERT_NE(nullptr, image);
        ASSERT_NE(nullptr, image->pixels[0]);
        EXPECT_LT(std::strlen(image->date), static_cast<std::size_t>(k_image_date_size));
        // The date in the looping segment is itself intact, so finding it and giving up on it are
        // both accepted. In the others there is no date that can be read.
        if (segment != &loop) {
            EXPECT_STREQ("", image->date);
        }
    }
}

const png_color k_palette[3] = {{200, 10, 20}, {30, 220, 40}, {50, 60, 230}};
const unsigned char k_palette_alpha[2] = {0, 128};  // the third entry is opaque

// The unused third parameter gives it the signature the table in png_conversions takes. The index
// runs in diagonals, 0 1 2 0 1 in the first row and 1 2 0 1 2 in the second.
unsigned palette_index(int x, int y, int) { return unsigned((x + y) % 3); }
// What a palette pixel should come out as: pixel (1, 0) has index 1 and gives 30, 220, 40.
unsigned palette_sample(int x, int y, int k)
{
    const png_color& e = k_palette[palette_index(x, y, 0)];
    return k == 0 ? e.red : k == 1 ? e.green : e.blue;
}
// Adds a fourth sample. The transparency table is shorter than the palette, and PNG takes entries
// beyond its end as opaque: index 0 gives 0, index 1 gives 128, index 2 gives 255.
unsigned palette_sample_alpha(int x, int y, int k)
{
    const unsigned index = palette_index(x, y, 0);
    return k < 3 ? palette_sample(x, y, k) : index < 2 ? k_palette_alpha[index] : 255;
}

// Whatever the file's colour type, the decoder delivers 8-bit samples as RGB, or as RGBA when the
// file carries transparency. Grey is repeated over three channels, palette indices are looked up,
// and samples of fewer than 8 bits are widened.
TEST_F(picture_test, png_conversions)
{
    const std::vector<png_color> palette(k_palette, k_palette + 3);
    const bytes alpha(k_palette_alpha, k_palette_alpha + 2);
    // The two functions differ in what their third argument means: for value it is the channel as
    // stored in the file, for expected the channel of the decoded picture. The lambdas capture
    // nothing, so they convert to plain function pointers.
    const struct {
        const char* what;
        png_setup setup;
        unsigned (*value)(int, int, int);     // as written
        int components;
        unsigned (*expected)(int, int, int);  // as decoded
    } cases[] = {
        {"RGB", png_of(5, 3, 8, PNG_COLOR_TYPE_RGB), rgb_ramp, 3, rgb_ramp},
        {"RGBA", png_of(5, 3, 8, PNG_COLOR_TYPE_RGB_ALPHA), rgb_ramp, 4, rgb_ramp},
        {"grey", png_of(5, 3, 8, PNG_COLOR_TYPE_GRAY), [](int x, int y, int) { return unsigned(x * 50 + y); }, 3,
         [](int x, int y, int) { return unsigned(x * 50 + y); }},
        {"grey 4-bit", png_of(5, 3, 4, PNG_COLOR_TYPE_GRAY), [](int x, int, int) { return unsigned(x * 3); }, 3,
         [](int x, int, int) { return unsigned(x * 3 * 17); }},
        {"grey with alpha", png_of(5, 3, 8, PNG_COLOR_TYPE_GRAY_ALPHA),
         [](int x, int, int c) { return unsigned(c ? 99 : x * 9); }, 4,
         [](int x, int, int k) { return unsigned(k == 3 ? 99 : x * 9); }},
        {"palette", png_of(5, 3, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, palette), palette_index, 3, palette_sample},
        {"palette with transparency, 2-bit", png_of(5, 3, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, palette, alpha),
         palette_index, 4, palette_sample_alpha},
        {"interlaced", png_of(19, 13, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_ADAM7), rgb_ramp, 3, rgb_ramp},
    };
    for (const auto& c : cases) {
        const bytes png = make_png(c.setup, c.value);
        image_ptr image(decode_png_memory(png.data(), png.size()));
        ASSERT_NE(nullptr, image) << c.what;
        EXPECT_EQ(c.setup.width, image->width) << c.what;
        EXPECT_EQ(c.setup.height, image->height) << c.what;
        EXPECT_STREQ("", image->date);
        // Fatal on a mismatch, as the offsets in the loop below are worked out from this count.
        ASSERT_EQ(c.components, image->components) << c.what;
        ASSERT_NE(nullptr, image->pixels[0]) << c.what;
        for (int y = 0; y < c.setup.height; ++y)
            for (int x = 0; x < c.setup.width; ++x)
                for (int k = 0; k < c.components; ++k)
                    ASSERT_EQ(c.expected(x, y, k), image->pixels[0][(y * c.setup.width + x) * c.components + k])
                        << c.what << " at " << x << "," << y << " sample " << k;
    }
}

// The one refusal here that still hands back a picture: width and height are set but plane 0 is
// null. A caller therefore has to test the pixels as well as the pointer.
TEST_F(picture_test, sixteen_bit_png_has_no_pixels_and_is_logged)
{
    console_log* log = new console_log();
    const std::string log_path = (folder / "log.txt").string();
    ASSERT_TRUE(log_open_file(log, log_path.c_str()));
    // The host's log is swapped for one that writes to a file in the test folder, so that the
    // message can be read back.
    console_log* saved = g_host->log;
    g_host->log = log;
    png_setup setup;
    setup.bit_depth = 16;
    const bytes png = make_png(setup, [](int x, int, int) { return unsigned(x * 9000); });
    image_ptr image(load_picture(write("deep.png", png).c_str(), nullptr));
    // Put back before the first check on the result. A failing ASSERT leaves the function at once,
    // and the host would otherwise keep a pointer to the deleted log.
    g_host->log = saved;
    // Closed before the file is read, so that buffered lines have reached it.
    log_close_file(log);
    delete log;

    ASSERT_NE(nullptr, image);
    EXPECT_EQ(nullptr, image->pixels[0]);
    EXPECT_EQ(5, image->width);
    EXPECT_EQ(3, image->height);
    std::ifstream file(log_path);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(std::string::npos, text.find("ERROR: found png that didnt have the correct data size 16bit")) << text;
}

// With the cancel word set, a baseline JPEG stops before its first row but still returns what the
// header gave: size, date and an allocated plane. The samples are not looked at, since nothing has
// filled them.
TEST_F(picture_test, cancel_before_the_first_row_returns_the_unfilled_picture)
{
    jpeg_setup setup;
    setup.width = 64;
    setup.height = 48;
    setup.app1 = {make_exif({{false, k_original, 2, k_date_a}})};
    const bytes jpeg = make_jpeg(setup);
    const picture_cancel cancel{1};
    image_ptr image(load_picture(write("photo.jpg", jpeg).c_str(), &cancel));
    ASSERT_NE(nullptr, image);
    EXPECT_NE(nullptr, image->pixels[0]);
    EXPECT_EQ(64, image->width);
    EXPECT_EQ(48, image->height);
    EXPECT_STREQ(k_date_a, image->date);

    // A word of zero must change nothing: the decode runs to the end and matches the reference.
    const picture_cancel go_on{0};
    image_ptr whole(decode_jpeg_memory(jpeg.data(), jpeg.size(), &go_on));
    ASSERT_NE(nullptr, whole);
    const bytes expected = reference_decode(jpeg);
    EXPECT_EQ(0, std::memcmp(expected.data(), whole->pixels[0], expected.size()));
}

// A progressive picture is decoded whole before its first row can be read; a
// cancel must end that too, or a large one holds up the end of the saver.
TEST_F(picture_test, cancel_ends_a_progressive_decode_before_its_rows)
{
    jpeg_setup setup;
    setup.width = 64;
    setup.height = 48;
    setup.progressive = true;
    const bytes jpeg = make_jpeg(setup);
    const std::string path = write("progressive.jpg", jpeg);
    // Taken after the fixture is built and written, so the comparison below sees just what the two
    // cancelled decodes took and gave back.
    const std::size_t in_use = mem_private_in_use();
    const picture_cancel cancel{1};
    // Unlike the baseline case, the result here is null rather than an unfilled picture. Both the
    // file and the memory entry are tried.
    EXPECT_EQ(nullptr, image_ptr(load_picture(path.c_str(), &cancel)));
    EXPECT_EQ(nullptr, image_ptr(decode_jpeg_memory(jpeg.data(), jpeg.size(), &cancel)));
    EXPECT_EQ(in_use, mem_private_in_use());

    const picture_cancel go_on{0};
    image_ptr whole(load_picture(path.c_str(), &go_on));
    ASSERT_NE(nullptr, whole);
    const bytes expected = reference_decode(jpeg);
    EXPECT_EQ(0, std::memcmp(expected.data(), whole->pixels[0], expected.size()));
    // A null cancel pointer is valid and means the decode can't be cancelled.
    image_ptr without_word(load_picture(path.c_str(), nullptr));
    ASSERT_NE(nullptr, without_word);
}

// Covers empty files, wrong content, content under the other format's extension, and files cut or
// damaged. The outcome is null each time, with the memory in use back where it was.
TEST_F(picture_test, bad_files_give_null)
{
    jpeg_setup setup;
    setup.width = 64;
    setup.height = 64;
    const bytes jpeg = make_jpeg(setup);
    png_setup pspec;
    pspec.width = 64;
    pspec.height = 64;
    const bytes png = make_png(pspec, rgb_ramp);
    const bytes text = {'h', 'e', 'l', 'l', 'o', '\n'};
    bytes png_bad_crc = png;
    // The flipped bits keep the file's length and structure but spoil the data or its check sum,
    // which must be enough to refuse a PNG.
    png_bad_crc[png.size() / 2] ^= 0x55;  // inside the image data
    const struct {
        const char* name;
        bytes content;
    } cases[] = {
        {"empty.jpg", {}},
        {"empty.png", {}},
        {"text.jpg", text},
        {"text.png", text},
        {"png.jpg", png},
        {"jpeg.png", jpeg},
        {"header_only.jpg", bytes(jpeg.begin(), jpeg.begin() + 40)},
        {"signature_only.png", bytes(png.begin(), png.begin() + 8)},
        {"half.png", bytes(png.begin(), png.begin() + png.size() / 2)},
        {"damaged.png", png_bad_crc},
    };
    // Every way out of a failed decode gives back what it took.
    const std::size_t in_use = mem_private_in_use();
    for (const auto& c : cases) {
        const std::string path = write(c.name, c.content);
        // The temporary owner frees a picture returned by mistake, so a failure here doesn't also
        // upset the memory count below.
        EXPECT_EQ(nullptr, image_ptr(load_picture(path.c_str(), nullptr))) << c.name;
    }
    EXPECT_EQ(in_use, mem_private_in_use());
    // No data at all must be turned down before the library reads from the null pointer.
    EXPECT_EQ(nullptr, image_ptr(decode_jpeg_memory(nullptr, 0, nullptr)));
    EXPECT_EQ(nullptr, image_ptr(decode_png_memory(text.data(), text.size())));
}

// A catalogued picture that became a named pipe no one writes to: refused as an
// unreadable file is, at once, or the loader would hold up the saver's end.
// A file cut short, as a card pulled too soon leaves it: what it holds is shown,
// the library filling the rest.
TEST_F(picture_test, a_jpeg_cut_short_shows_what_it_holds)
{
    jpeg_setup setup;
    setup.width = 64;
    setup.height = 64;
    const bytes jpeg = make_jpeg(setup);
    const bytes whole = reference_decode(jpeg);
    // One cut in the middle and one just short of the end, so both a large and a small missing
    // part are tried.
    for (const std::size_t keep : {jpeg.size() / 2, jpeg.size() - 40}) {
        const std::string path = write("cut.jpg", bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(keep)));
        image_ptr image(load_picture(path.c_str(), nullptr));
        ASSERT_NE(nullptr, image) << keep << " of " << jpeg.size() << " bytes";
        EXPECT_EQ(64, image->width);
        EXPECT_EQ(64, image->height);
        // The first band of rows is whole.
        EXPECT_EQ(0, std::memcmp(whole.data(), image->pixels[0], 64 * 3 * 8)) << keep;
    }
}

// A phone held sideways stores its picture turned and says so in Exif: it is
// shown upright, pixel for pixel what the stored picture turned gives.
TEST_F(picture_test, exif_orientation_turns_the_picture_upright)
{
    jpeg_setup plain;
    // Width and height differ, so a picture turned without its sides being swapped fails on its
    // size alone.
    plain.width = 24;
    plain.height = 16;
    // The reference is decoded from the same picture without the tag, so the comparison can be
    // exact in spite of lossy coding: turning only moves pixels.
    const bytes stored = reference_decode(make_jpeg(plain));
    const int w = plain.width, h = plain.height;
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(orientation);
        jpeg_setup turned = plain;
        // Low byte first: orientation 6 is the bytes 6, 0. Below, 0x0112 is Exif's orientation tag
        // and 3 its SHORT type.
        const std::string value{static_cast<char>(orientation), 0};  // a little-endian SHORT
        turned.app1 = {make_exif({{true, 0x0112, 3, value}})};
        image_ptr image(load_picture(write("turned.jpg", make_jpeg(turned)).c_str(), nullptr));
        ASSERT_NE(nullptr, image);
        // Values 5 to 8 involve a quarter turn, so the stored 24 x 16 is shown as 16 x 24.
        const bool sideways = orientation >= 5;
        ASSERT_EQ(image->width, sideways ? h : w);
        ASSERT_EQ(image->height, sideways ? w : h);
        for (int y = 0; y < image->height; ++y) {
            for (int x = 0; x < image->width; ++x) {
                // Where the pixel shown at (x, y) was stored.
                const int sx[9] = {0, x, w - 1 - x, w - 1 - x, x, y, y, w - 1 - y, w - 1 - y};
                // Indexed by orientation, entry 0 being a filler. For 6, the pixel shown at (0, 0)
                // comes from column y = 0 and row h - 1 - x = 15, the stored bottom left corner,
                // which is a quarter turn clockwise. Entries for the other orientations may lie
                // outside the picture; only the chosen pair is used.
                const int sy[9] = {0, y, y, h - 1 - y, h - 1 - y, x, h - 1 - x, h - 1 - x, x};
                const unsigned char* shown = image->pixels[0] + (y * image->width + x) * 3;
                // The stored row is w pixels long whatever the turn, while the shown row above
                // uses the new width.
                const unsigned char* was = stored.data() + (sy[orientation] * w + sx[orientation]) * 3;
                ASSERT_EQ(0, std::memcmp(shown, was, 3)) << "at " << x << ", " << y;
            }
        }
    }
}

// Opening a pipe for reading normally waits until someone opens it for writing. The call is run
// under a time limit, so a loader that waits fails the test instead of hanging it.
TEST_F(picture_test, a_named_pipe_gives_null_at_once)
{
    const std::size_t in_use = mem_private_in_use();
    for (const char* name : {"x.jpg", "x.png", "x.JPEG"}) {
        const named_pipe pipe((folder / name).string());
        // Declared outside the lambda, which fills it by reference, so the result can be checked
        // after the timed call.
        image_ptr image;
        EXPECT_TRUE(returns_within(20, pipe, [&] { image.reset(load_picture(pipe.path.c_str(), nullptr)); }))
            << name << " waited for a writer";
        EXPECT_EQ(nullptr, image) << name;
    }
    EXPECT_EQ(in_use, mem_private_in_use());
}

// The limit goes by the size in the header, before the pixels are allocated. Both fixtures lie
// just above it: 12000 x 9000 is 108,000,000 pixels and 10240 x 10240 is 104,857,600.
TEST_F(picture_test, headers_claiming_over_100_megapixels_are_refused)
{
    // A JPEG whose frame header is rewritten to 12000 x 9000. With the cancel word
    // set, a decoder that took the header at its word would return the picture
    // allocated and unfilled; refused, it returns nothing.
    bytes jpeg = make_jpeg({});
    // Starts behind the two-byte start marker and hops from segment to segment. A segment's length
    // field counts itself but not the marker, hence the 2 added to it. The walk ends at FF C0, the
    // baseline frame header.
    std::size_t sof = 2;
    while (sof + 4 < jpeg.size() && !(jpeg[sof] == 0xFF && jpeg[sof + 1] == 0xC0))
        sof += 2 + (jpeg[sof + 2] << 8 | jpeg[sof + 3]);
    ASSERT_LT(sof + 9, jpeg.size());
    // Behind marker, length and precision come height, then width, each high byte first: 9000 is
    // 0x23 0x28 and 12000 is 0x2E 0xE0.
    jpeg[sof + 5] = 9000 >> 8;
    jpeg[sof + 6] = 9000 & 0xFF;
    jpeg[sof + 7] = 12000 >> 8;
    jpeg[sof + 8] = 12000 & 0xFF;
    const picture_cancel cancel{1};
    EXPECT_EQ(nullptr, image_ptr(decode_jpeg_memory(jpeg.data(), jpeg.size(), &cancel)));

    // A real PNG bomb: 10240 x 10240 blank 1-bit pixels in a few kilobytes.
    png_setup setup;
    setup.width = 10240;
    setup.height = 10240;
    setup.bit_depth = 1;
    setup.colour_type = PNG_COLOR_TYPE_GRAY;
    setup.level = 9;
    // No sample function leaves the picture blank, which packs so well that the file stays tiny.
    const bytes bomb = make_png(setup, nullptr);
    // Makes sure the fixture is what the test needs, a small file with a huge picture.
    ASSERT_LT(bomb.size(), 100000u);
    EXPECT_EQ(nullptr, image_ptr(decode_png_memory(bomb.data(), bomb.size())));
}

// 41 bytes whose one chunk after the header claims 2,000,000,000 bytes: refused
// before any memory is taken for it, by every way into the decoder. Ancillary
// chunks are never needed for the pixels, so none is read at all.
TEST_F(picture_test, a_chunk_claiming_gigabytes_takes_no_memory)
{
    // A valid header for one RGB pixel of 8 bits, so that the chunk after it is the first thing
    // wrong with the file.
    const bytes header = {0, 0, 0, 1, 0, 0, 0, 1, 8, PNG_COLOR_TYPE_RGB, 0, 0, 0};
    const bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const std::size_t in_use = mem_private_in_use();
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "sPLT", "eXIf", "vpAg"}) {
        bytes png = signature;
        for (const bytes& chunk : {png_chunk("IHDR", header), png_chunk(type, {}, 2000000000u)})
            png.insert(png.end(), chunk.begin(), chunk.end());
        // Signature 8, IHDR 4 + 4 + 13 + 4 = 25, and the claiming chunk's 8 bytes of length and
        // type.
        ASSERT_EQ(41u, png.size());
        const std::string path = write("claims.png", png);
        // Done for each type, since a peak left by earlier work would hide growth that stays
        // beneath it.
        reset_peak_memory();
        const long before = peak_memory_kb();
        // Also catches the -1 of a peak that couldn't be read, which would make the comparison
        // below meaningless.
        ASSERT_GT(before, 0);
        EXPECT_EQ(nullptr, image_ptr(decode_png_memory(png.data(), png.size()))) << type;
        EXPECT_EQ(nullptr, image_ptr(load_picture(path.c_str(), nullptr))) << type;
        // 100,000 kB leaves room for ordinary work, yet is about a twentieth of the claimed two
        // billion bytes.
        EXPECT_LT(peak_memory_kb() - before, 100000) << type << ": the peak grew from " << before << " kB";
    }
    EXPECT_EQ(in_use, mem_private_in_use());
}

// Text, colour and unknown chunks in a picture that is otherwise whole change
// nothing of what it decodes to.
TEST_F(picture_test, ancillary_chunks_leave_the_pixels_as_they_are)
{
    const bytes plain = make_png({}, rgb_ramp);
    image_ptr expected(decode_png_memory(plain.data(), plain.size()));
    ASSERT_NE(nullptr, expected);
    const bytes text = {'T', 'i', 't', 'l', 'e', 0, 'h', 'i'};
    const bytes packed_text = [] {
        // A zTXt chunk is a keyword, a zero, the compression method (0 for zlib) and then the
        // packed text.
        bytes out = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
        unsigned char packed[64];
        // In and out: the room in the buffer going in, the packed length coming back, which the
        // insert below relies on.
        uLongf size = sizeof packed;
        compress(packed, &size, reinterpret_cast<const Bytef*>("a comment"), 9);
        out.insert(out.end(), packed, packed + size);
        return out;
    }();
    // 8 + 25 = 33. The extra chunks go right behind IHDR, which has to come first, and ahead of
    // the image data, where gAMA is required to stand.
    bytes png(plain.begin(), plain.begin() + 33);  // the signature and IHDR
    for (const bytes& chunk : {png_chunk("tEXt", text), png_chunk("zTXt", packed_text),
                               png_chunk("gAMA", {0, 0, 0xB1, 0x8F}), png_chunk("vpAg", {1, 2, 3})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    png.insert(png.end(), plain.begin() + 33, plain.end());
    std::vector<image_ptr> images;
    images.emplace_back(decode_png_memory(png.data(), png.size()));
    images.emplace_back(load_picture(write("chunks.png", png).c_str(), nullptr));
    for (const image_ptr& image : images) {
        ASSERT_NE(nullptr, image);
        ASSERT_NE(nullptr, image->pixels[0]);
        EXPECT_EQ(expected->width, image->width);
        EXPECT_EQ(expected->height, image->height);
        // Width 5, height 3, 3 samples: 45 bytes.
        EXPECT_EQ(0, std::memcmp(expected->pixels[0], image->pixels[0], 5 * 3 * 3));
    }
}

// The same built-in bytes are decoded from memory and from a file written here, and must give
// equal pixels. The fixed sizes and averages further down also pin the contents of the arrays.
TEST_F(picture_test, builtin_pictures_decode_from_memory_as_from_a_file)
{
    image_ptr photo(load_builtin_photo(nullptr));
    ASSERT_NE(nullptr, photo);
    EXPECT_EQ(1024, photo->width);
    EXPECT_EQ(768, photo->height);
    EXPECT_EQ(3, photo->components);
    EXPECT_STREQ("", photo->date);
    image_ptr photo_file(decode_jpeg(write("photo.jpg", bytes(builtin_picture, builtin_picture + builtin_picture_size)).c_str(), nullptr));
    ASSERT_NE(nullptr, photo_file);
    EXPECT_EQ(0, std::memcmp(photo->pixels[0], photo_file->pixels[0], 1024 * 768 * 3));

    image_ptr water(load_water_picture());
    ASSERT_NE(nullptr, water);
    EXPECT_EQ(256, water->width);
    EXPECT_EQ(256, water->height);
    ASSERT_EQ(3, water->components);
    ASSERT_NE(nullptr, water->pixels[0]);
    std::FILE* file = std::fopen(write("water.png", bytes(water_picture, water_picture + water_picture_size)).c_str(), "rb");
    ASSERT_NE(nullptr, file);
    image_ptr water_file(decode_png(file));
    ASSERT_NE(nullptr, water_file);
    EXPECT_EQ(0, std::memcmp(water->pixels[0], water_file->pixels[0], 256 * 256 * 3));

    // Blue-green on average, and brighter in the middle than at the corners.
    double sums[3] = {0, 0, 0};
    // Each channel is summed over all 65,536 pixels and compared as a mean, within one step of
    // 255.
    for (int i = 0; i < 256 * 256; ++i)
        for (int c = 0; c < 3; ++c) sums[c] += water->pixels[0][i * 3 + c];
    EXPECT_NEAR(17, sums[0] / 65536, 1.0);
    EXPECT_NEAR(100, sums[1] / 65536, 1.0);
    EXPECT_NEAR(129, sums[2] / 65536, 1.0);
    // Adds up the three channels over a square of 32 x 32. The sums are compared without dividing,
    // which works because the squares are of equal size.
    auto block_light = [&](int x0, int y0) {
        double sum = 0;
        for (int y = y0; y < y0 + 32; ++y)
            for (int x = x0; x < x0 + 32; ++x)
                for (int c = 0; c < 3; ++c) sum += water->pixels[0][(y * 256 + x) * 3 + c];
        return sum;
    };
    // 112 to 143 is the middle of 256. The corner squares start at 0 or 224, as 224 + 32 = 256,
    // and the loop covers two of the four on each pass.
    const double centre = block_light(112, 112);
    for (int corner : {0, 224}) {
        EXPECT_GT(centre, block_light(corner, 0));
        EXPECT_GT(centre, block_light(corner, 224));
    }
}

// Loading the built-in pictures must neither touch a file the user has in the current folder nor
// leave a new one behind.
TEST_F(picture_test, builtin_pictures_leave_the_current_folder_alone)
{
    const fs::path previous = fs::current_path();
    // The current folder belongs to the whole process, so it is put back right after the two
    // loads, before the checks and before the test folder can be cleared away.
    fs::current_path(folder);
    const bytes users_file = {'m', 'i', 'n', 'e'};
    write("picture.tmp", users_file);
    image_ptr photo(load_builtin_photo(nullptr));
    image_ptr water(load_water_picture());
    fs::current_path(previous);

    EXPECT_NE(nullptr, photo);
    EXPECT_NE(nullptr, water);
    std::ifstream file(folder / "picture.tmp", std::ios::binary);
    EXPECT_EQ(users_file, bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()));
    // One entry, picture.tmp itself: a leftover of any other name would raise the count.
    EXPECT_EQ(1, std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace
