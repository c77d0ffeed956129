// JPEG decoding over libjpeg, loaded with the first JPEG image: an export of SVG and PNG
// artwork never needs it.
//
// libjpeg reports errors through an exit routine that must not return; ours
// longjmps. As with PNG, every jumping call runs in a small function holding
// setjmp and only trivially destructible locals.

#include <GXGraphics/GXImageCodecs.h>

#include "codecs/CodecSupport.h"
#include "codecs/RowBuffer.h"
#include "color/ColorTransform.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace {

constexpr const char* kFormat = "JPEG";
constexpr const char* kJPEGLibrary = "libjpeg.so.62";

struct JPEGFunctions {
    decltype(&::jpeg_calc_output_dimensions) jpeg_calc_output_dimensions;
    decltype(&::jpeg_CreateDecompress) jpeg_CreateDecompress;
    decltype(&::jpeg_destroy_decompress) jpeg_destroy_decompress;
    decltype(&::jpeg_mem_src) jpeg_mem_src;
    decltype(&::jpeg_read_header) jpeg_read_header;
    decltype(&::jpeg_read_icc_profile) jpeg_read_icc_profile;
    decltype(&::jpeg_read_scanlines) jpeg_read_scanlines;
    decltype(&::jpeg_save_markers) jpeg_save_markers;
    decltype(&::jpeg_start_decompress) jpeg_start_decompress;
    decltype(&::jpeg_std_error) jpeg_std_error;
};

const JPEGFunctions& jpeg() {
    static const JPEGFunctions functions = [] {
        void* library = GXLoadDecoderLibrary(kFormat, kJPEGLibrary);
        JPEGFunctions api{};
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_calc_output_dimensions);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_CreateDecompress);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_destroy_decompress);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_mem_src);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_read_header);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_read_icc_profile);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_read_scanlines);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_save_markers);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_start_decompress);
        GX_BIND_DECODER_FUNCTION(library, kFormat, api, jpeg_std_error);
        return api;
    }();
    return functions;
}

struct JPEGErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr info) {
    auto* manager = reinterpret_cast<JPEGErrorManager*>(info->err);
    info->err->format_message(info, manager->message);
    std::longjmp(manager->jump, 1);
}

// A file that ends inside the image data, or whose Huffman data runs into a
// marker before the image is complete (the mark of a truncated file or of a
// header patched to claim a larger image), would otherwise come out padded with
// grey; treat it as the damaged file it is. Other warnings are tolerated.
void onMessage(j_common_ptr info, int level) {
    if (level < 0 && (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) onError(info);
}

struct JPEGHeader {
    JDIMENSION width;
    JDIMENSION height;
    int components;
    J_COLOR_SPACE sourceSpace;
    bool invertedCMYK;
    JOCTET* icc; // malloc'ed by libjpeg
    unsigned int iccLength;
    // Huffman coding spends at least one bit on each block of a scan that codes DC
    // values (every sequential scan, and the first scan of a progressive file, which
    // must be one), so a file shorter than that cannot hold its image.
    bool arithmetic;
    bool progressive;
    bool firstScanIsDC;
    unsigned long long firstScanBlocks;
};

class JPEGDecompressor {
public:
    JPEGDecompressor() {
        std::memset(&info_, 0, sizeof info_);
        std::memset(&errors_, 0, sizeof errors_);
        info_.err = jpeg().jpeg_std_error(&errors_.base);
        errors_.base.error_exit = onError;
        errors_.base.emit_message = onMessage;
    }
    ~JPEGDecompressor() {
        if (created_) jpeg().jpeg_destroy_decompress(&info_);
    }
    JPEGDecompressor(const JPEGDecompressor&) = delete;
    JPEGDecompressor& operator=(const JPEGDecompressor&) = delete;

    jpeg_decompress_struct* info() { return &info_; }
    JPEGErrorManager* errors() { return &errors_; }
    bool* created() { return &created_; }

private:
    jpeg_decompress_struct info_;
    JPEGErrorManager errors_;
    bool created_ = false;
};

bool readHeader(jpeg_decompress_struct* info, JPEGErrorManager* errors, bool* created, const uint8_t* data,
                unsigned long size, JPEGHeader* header) {
    if (setjmp(errors->jump)) return false;
    const JPEGFunctions& api = jpeg();
    api.jpeg_CreateDecompress(info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    *created = true;
    // libjpeg's own buffers (a progressive file's coefficients, which it sizes
    // from the header) stay within the decoded-image limit; beyond it the
    // library fails instead of allocating.
    info->mem->max_memory_to_use = static_cast<long>(GXImageMaximumByteCount);
    api.jpeg_mem_src(info, data, size);
    api.jpeg_save_markers(info, JPEG_APP0 + 2, 0xFFFF);
    api.jpeg_read_header(info, TRUE);
    header->arithmetic = info->arith_code;
    header->progressive = info->progressive_mode;
    header->firstScanIsDC = info->Ss == 0;
    header->firstScanBlocks = 0;
    for (int i = 0; i < info->comps_in_scan; ++i) {
        header->firstScanBlocks += static_cast<unsigned long long>(info->cur_comp_info[i]->width_in_blocks) *
                                   info->cur_comp_info[i]->height_in_blocks;
    }
    header->sourceSpace = info->jpeg_color_space;
    switch (info->jpeg_color_space) {
    case JCS_GRAYSCALE: info->out_color_space = JCS_GRAYSCALE; break;
    case JCS_CMYK:
    case JCS_YCCK: info->out_color_space = JCS_CMYK; break;
    default: info->out_color_space = JCS_RGB; break;
    }
    header->invertedCMYK = info->saw_Adobe_marker;
    api.jpeg_calc_output_dimensions(info);
    header->width = info->output_width;
    header->height = info->output_height;
    header->components = info->out_color_components;
    if (!api.jpeg_read_icc_profile(info, &header->icc, &header->iccLength)) {
        header->icc = nullptr;
        header->iccLength = 0;
    }
    return true;
}

// Each scanline is stored only once libjpeg has decoded it.
bool readScanlines(jpeg_decompress_struct* info, JPEGErrorManager* errors, GXRowBuffer* buffer) {
    if (setjmp(errors->jump)) return false;
    const JPEGFunctions& api = jpeg();
    api.jpeg_start_decompress(info);
    while (info->output_scanline < info->output_height) {
        JSAMPROW row = buffer->appendRow();
        api.jpeg_read_scanlines(info, &row, 1);
    }
    return true;
}

struct FreeWithFree {
    void operator()(JOCTET* bytes) const { std::free(bytes); }
};

} // namespace

GXImage GXImageDecodeJPEG(std::span<const uint8_t> data) {
    if (data.size() < 3 || data[0] != 0xFF || data[1] != 0xD8) {
        throw GXImageDecodeError(kFormat, "The data does not start with a JPEG marker.");
    }
    if (data.size() > 0xFFFFFFFFul) throw GXImageDecodeError(kFormat, "The file is too large.");
    jpeg(); // loaded, or the reason it cannot be thrown, before anything is made
    JPEGDecompressor decompressor;
    JPEGHeader header{};
    const bool read = readHeader(decompressor.info(), decompressor.errors(), decompressor.created(), data.data(),
                                 static_cast<unsigned long>(data.size()), &header);
    const std::unique_ptr<JOCTET, FreeWithFree> icc(header.icc);
    if (!read) throw GXImageDecodeError(kFormat, decompressor.errors()->message);
    GXCheckImageDimensions(kFormat, header.width, header.height);
    // Checked before libjpeg sizes its buffers (a progressive file's coefficients) from
    // the header. Arithmetic coding may describe any image in a few bytes, so nothing
    // could show such a file long enough; it is no baseline or progressive JPEG and is refused.
    if (header.arithmetic) throw GXImageDecodeError(kFormat, "Arithmetic-coded JPEG images are not supported.");
    if (header.progressive && !header.firstScanIsDC) {
        throw GXImageDecodeError(kFormat, "The progressive image data starts out of order.");
    }
    if (data.size() * 8 < header.firstScanBlocks)
        throw GXImageDecodeError(kFormat, "The file ends before the image data does.");

    std::optional<GXColorSpace> embedded;
    if (icc) embedded = GXColorSpace::withICCData({icc.get(), header.iccLength});
    const bool cmyk = header.components == 4;
    if (cmyk && !(embedded && embedded->model() == GXColorSpaceModel::cmyk)) {
        throw GXImageDecodeError(kFormat, "CMYK images without an embedded CMYK colour profile are not supported.");
    }

    const size_t rowBytes = size_t(header.width) * size_t(header.components);
    GXCheckImageByteCount(kFormat, rowBytes, header.height);
    GXRowBuffer buffer(rowBytes, header.height);
    if (!readScanlines(decompressor.info(), decompressor.errors(), &buffer)) {
        throw GXImageDecodeError(kFormat, decompressor.errors()->message);
    }
    std::vector<uint8_t> pixels = std::move(buffer).take();

    const GXBitmapInfo layout{GXImageAlphaInfo::none, GXImageByteOrder::defaultOrder};
    if (cmyk) {
        // Drawing has no use for CMYK pixels: match them to sRGB once, here.
        // Files with an Adobe marker store the inks inverted.
        const cmsUInt32Number inks = GXLcmsPixelFormat(GXColorSpaceModel::cmyk, GXLcmsSample::uint8);
        const auto transform = GXCachedTransform(*embedded, header.invertedCMYK ? inks | FLAVOR_SH(1) : inks,
                                                 GXColorSpace::sRGB(),
                                                 GXLcmsPixelFormat(GXColorSpaceModel::rgb, GXLcmsSample::uint8),
                                                 GXRenderingIntent::perceptual);
        if (!transform) throw GXImageDecodeError(kFormat, "The embedded CMYK colour profile cannot be used.");
        const size_t rgbRowBytes = size_t(header.width) * 3;
        std::vector<uint8_t> rgb(rgbRowBytes * header.height);
        for (size_t y = 0; y < header.height; ++y) {
            cmsDoTransform(transform->get(), pixels.data() + y * rowBytes, rgb.data() + y * rgbRowBytes, header.width);
        }
        return GXImage::makeWithBitmap(header.width, header.height, 8, rgbRowBytes, GXColorSpace::sRGB(), layout,
                                       std::move(rgb));
    }

    const bool gray = header.components == 1;
    const GXColorSpaceModel model = gray ? GXColorSpaceModel::monochrome : GXColorSpaceModel::rgb;
    GXColorSpace space = gray ? GXColorSpace::genericGrayGamma2_2() : GXColorSpace::sRGB();
    if (embedded && embedded->model() == model) space = *embedded;
    return GXImage::makeWithBitmap(header.width, header.height, 8, rowBytes, space, layout, std::move(pixels));
}
