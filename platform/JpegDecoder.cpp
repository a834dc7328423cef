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

uint8_t ClampSample(int v) {
    return uint8_t(std::clamp(v, 0, 255));
}

// The four components Y, Cb, Cr, A of each pixel become R, G, B, A in place
// (JFIF conversion in 16-bit fixed point, as libjpeg does it for three).
void YCbCrAToRgba(uint8_t* row, int width) {
    constexpr int Shift = 16;
    constexpr int Half = 1 << (Shift - 1);
    constexpr int CrToR = 91881;  // 1.40200 * 65536
    constexpr int CbToG = 22554;  // 0.34414 * 65536
    constexpr int CrToG = 46802;  // 0.71414 * 65536
    constexpr int CbToB = 116130; // 1.77200 * 65536
    for (int x = 0; x < width; ++x, row += 4) {
        const int y = row[0];
        const int cb = row[1] - 128;
        const int cr = row[2] - 128;
        row[0] = ClampSample(y + ((CrToR * cr + Half) >> Shift));
        // Rounded as libjpeg does: the shift floors the negated sum plus one half.
        row[1] = ClampSample(y + ((Half - CbToG * cb - CrToG * cr) >> Shift));
        row[2] = ClampSample(y + ((CbToB * cb + Half) >> Shift));
    }
}

// Reads the markers up to the frame. Errors jump to the caller's setjmp.
void ReadHeader(jpeg_decompress_struct& cinfo, const uint8_t* data, size_t size) {
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
}

bool ValidScale(int scaleDenom) {
    return scaleDenom == 1 || scaleDenom == 2 || scaleDenom == 4 || scaleDenom == 8;
}

} // namespace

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
    const bool withAlpha = cinfo.num_components == 4;
    if (withAlpha) {
        // Taken as YCbCr plus alpha whatever the markers say: the components
        // come out untouched and are converted below.
        cinfo.jpeg_color_space = JCS_CMYK;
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
            YCbCrAToRgba(row, width);
    }
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace platform
