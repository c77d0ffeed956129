// Feeds arbitrary bytes to one image decoder (chosen when the target is built) and
// converts what it decodes the way drawing does, so pixel layouts of every kind
// reach the conversion code too.

#include <GXGraphics/GXImageCodecs.h>

#include <DKFoundation/DKError.h>

#include <cstddef>
#include <cstdint>

namespace {

GXImage decode(std::span<const uint8_t> data) {
#if defined(FACETRY_FUZZ_PNG)
    return GXImageDecodePNG(data);
#elif defined(FACETRY_FUZZ_JPEG)
    return GXImageDecodeJPEG(data);
#elif defined(FACETRY_FUZZ_HEIC)
    return GXImageDecodeHEIC(data);
#else
#error "Choose the decoder with FACETRY_FUZZ_PNG, FACETRY_FUZZ_JPEG or FACETRY_FUZZ_HEIC."
#endif
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    try {
        const GXImage image = decode({bytes, size});
        // Small results are converted whole; large ones only prove they decoded.
        if (image.width() * image.height() <= 256 * 256) (void)image.straightRGBA8();
    } catch (const DKError&) {
    }
    return 0;
}
