// The caption's tokens expanded from any text, for any picture name, capture
// date and style name, into any room.
#include "fuzz/fuzz_support.h"
#include "render/caption.h"
#include "render/decoded_image.h"
#include "render/scene_state.h"

#include <cstring>
#include <fuzzer/FuzzedDataProvider.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::set_up();
    return 0;
}

namespace {

void put(char* out, std::size_t size, const std::string& text)
{
    const std::size_t n = std::min(size - 1, text.size());
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzedDataProvider in(data, size);
    static scene_state scene;
    static decoded_image picture;
    const std::size_t room = in.ConsumeIntegralInRange<std::size_t>(1, k_caption_size);
    put(scene.path, sizeof scene.path, in.ConsumeRandomLengthString(sizeof scene.path));
    put(picture.date, sizeof picture.date, in.ConsumeRandomLengthString(sizeof picture.date));
    put(scene.style.name, sizeof scene.style.name, in.ConsumeRandomLengthString(sizeof scene.style.name));
    scene.picture = in.ConsumeBool() ? &picture : nullptr;
    const std::string caption = in.ConsumeRemainingBytesAsString();

    // Exactly the room, so that a write past it is one past the block.
    std::vector<char> out(room);
    expand_caption(caption.c_str(), &scene, out.data(), room);
    if (std::strlen(out.data()) >= room) std::abort();
    return 0;
}
