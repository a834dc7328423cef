#include "platform/JpegDecoder.h"

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE
#include <cstring>
#include <jpeglib.h>

namespace platform {
namespace {

// libjpeg reports fatal errors through error_exit, which must not return: we
// jump back to the decoding function. Only C structures live in the frames the
// jump leaves, so no destructor is skipped.
struct TErrorManager {
    jpeg_error_mgr Pub;
    std::jmp_buf Jump;
};

[[noreturn]] void OnError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<TErrorManager*>(cinfo->err)->Jump, 1);
}

// Warnings (a truncated scan, extra bytes) are no errors and print nothing.
void OnMessage(j_common_ptr) {}

void InstallErrorManager(jpeg_decompress_struct& cinfo, TErrorManager& errors) {
    std::memset(&cinfo, 0, sizeof cinfo);
    cinfo.err = jpeg_std_error(&errors.Pub);
    errors.Pub.error_exit = OnError;
    errors.Pub.output_message = OnMessage;
}

// libjpeg's pixel layout matching a 24-bit bitmap word 0xFFRRGGBB in host order.
constexpr J_COLOR_SPACE Bitmap24Space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// libjpeg converts YCCK as YCbCr to RGB and gives each colour as 255 minus
// its value (the K, here alpha, passes unchanged): turned back in place.
void InvertedRgbaToRgba(uint8_t* row, int width) {
    uint8_t* const end = row + qsizetype(width) * 4;
    for (uint8_t* p = row; p != end; p += 4) {
        p[0] = uint8_t(255 - p[0]);
        p[1] = uint8_t(255 - p[1]);
        p[2] = uint8_t(255 - p[2]);
    }
}

// Reads the markers up to the frame. Errors jump to the caller's setjmp.
void ReadHeader(jpeg_decompress_struct& cinfo, const uint8_t* data, size_t size) {
    jpeg_create_decompress(&cinfo);
    // Beyond this the decoder asks for a backing store, which it has none of: an error.
    cinfo.mem->max_memory_to_use = MaxJpegWorkingMemory;
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
}

bool ValidScale(int scaleDenom) {
    return scaleDenom == 1 || scaleDenom == 2 || scaleDenom == 4 || scaleDenom == 8;
}

} // namespace

bool JpegDecodeFits(int width, int height, int scaleDenom) {
    if (width <= 0 || height <= 0 || !ValidScale(scaleDenom))
        return false;
    const int64_t picture = int64_t(width) * height;
    const int64_t decoded = int64_t(JpegScaledSide(width, scaleDenom)) * JpegScaledSide(height, scaleDenom);
    return picture <= MaxJpegPixels && decoded <= MaxJpegDecodedPixels;
}

int JpegScaledSide(int side, int scaleDenom) {
    return int((int64_t(side) + scaleDenom - 1) / scaleDenom);
}

bool ReadJpegParams(const uint8_t* data, size_t size, TJpegParams& params) {
    if (!data || size == 0 || size > ULONG_MAX)
        return false;
    jpeg_decompress_struct cinfo;
    TErrorManager errors;
    InstallErrorManager(cinfo, errors);
    if (setjmp(errors.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    ReadHeader(cinfo, data, size);
    params.Width = int(cinfo.image_width);
    params.Height = int(cinfo.image_height);
    params.Channels = cinfo.num_components;
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool DecodeJpegScaled(const uint8_t* data, size_t size, int scaleDenom, uchar* bits, qsizetype bytesPerLine,
                      int width, int height) {
    if (!data || size == 0 || size > ULONG_MAX || !bits || width <= 0 || height <= 0 ||
        !ValidScale(scaleDenom) || bytesPerLine < qsizetype(width) * 4)
        return false;
    jpeg_decompress_struct cinfo;
    TErrorManager errors;
    InstallErrorManager(cinfo, errors);
    if (setjmp(errors.Jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    ReadHeader(cinfo, data, size);
    if (!JpegDecodeFits(int(cinfo.image_width), int(cinfo.image_height), scaleDenom)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool withAlpha = cinfo.num_components == 4;
    if (withAlpha) {
        // Taken as YCbCr plus alpha whatever the markers say: as YCCK, whose
        // colour libjpeg converts with its own JFIF tables.
        cinfo.jpeg_color_space = JCS_YCCK;
        cinfo.out_color_space = JCS_CMYK;
    } else if (cinfo.num_components == 1 || cinfo.num_components == 3) {
        cinfo.out_color_space = Bitmap24Space;
    } else {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    cinfo.scale_num = 1;
    cinfo.scale_denom = unsigned(scaleDenom);
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    if (int(cinfo.output_width) != width || int(cinfo.output_height) != height ||
        cinfo.output_components != 4) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        uchar* row = bits + qsizetype(cinfo.output_scanline) * bytesPerLine;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&cinfo, rows, 1) != 1)
            break;
        if (withAlpha)
            InvertedRgbaToRgba(row, width);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace platform
