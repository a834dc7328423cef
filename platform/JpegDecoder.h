#pragma once
// Scaled JPEG decoding over libjpeg-turbo, in the role of the platform's JPEG
// library: read the frame parameters of a JPEG held in memory, then decode it
// whole or at 1/2, 1/4 or 1/8 of its size straight into a caller's pixel rows.

#include <QtGlobal>
#include <cstddef>
#include <cstdint>

namespace platform {

struct TJpegParams {
    int Width = 0;
    int Height = 0;
    int Channels = 0; // components of the frame: 1 grey, 3 YCbCr, 4 YCbCr plus alpha
};

// The caps of one decode, well above any camera's picture. The picture a
// header claims may have up to 2^28 pixels (16384 x 16384, more than any
// camera takes), which bounds the decoder's work at any scale; the decoded
// bitmap up to 2^26 pixels (8192 x 8192, 256 MiB of 32-bit pixels), which
// bounds what it allocates: a picture over 67 megapixels is decoded at half
// its size or smaller.
inline constexpr int64_t MaxJpegPixels = int64_t(1) << 28;
inline constexpr int64_t MaxJpegDecodedPixels = int64_t(1) << 26;
// libjpeg's own working memory: the whole-picture buffers of a progressive JPEG.
inline constexpr long MaxJpegWorkingMemory = 256L * 1024 * 1024;

// Whether a picture of width x height may be decoded at 1/scaleDenom: the
// picture within MaxJpegPixels, its decoded size within MaxJpegDecodedPixels.
bool JpegDecodeFits(int width, int height, int scaleDenom);

// Reads the frame parameters; False when the data is no JPEG libjpeg can read.
bool ReadJpegParams(const uint8_t* data, size_t size, TJpegParams& params);

// The size of the image decoded at 1/scaleDenom: each side rounded up.
int JpegScaledSide(int side, int scaleDenom);

// Decodes the JPEG at 1/scaleDenom (1, 2, 4 or 8) into rows of four bytes per
// pixel, `bytesPerLine` apart, that the caller allocated for exactly
// width x height pixels (the scaled size). Grey and three-component frames give
// the bytes of a 24-bit bitmap word (0xFFRRGGBB in host order); four-component
// frames are read as YCbCr plus alpha and give the bytes R, G, B, A in that
// order. False for any decoder error, a size that does not match or a picture
// over the cap (JpegDecodeFits).
bool DecodeJpegScaled(const uint8_t* data, size_t size, int scaleDenom, uchar* bits, qsizetype bytesPerLine,
                      int width, int height);

} // namespace platform
