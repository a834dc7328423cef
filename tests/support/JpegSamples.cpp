/*
 * Encodes small frames with libjpeg into memory and adds hand-made marker segments as plain byte
 * strings. ExifPayload() writes its TIFF block from front to back, so the offsets it stores come
 * from the fixed layout in ExifLayout and have to match the bytes as they are appended. Its result
 * is a bare payload: Segment() adds the marker and length, and the insert functions place it in a
 * JPEG.
 */
#include "JpegSamples.h"

#include <cstdio>
#include <jpeglib.h>
#include <stdexcept>
#include <vector>

namespace jpegsamples {
namespace {

// Replaces libjpeg's default handler, which ends the process. The library expects this call not to
// return.
[[noreturn]] void ThrowOnError(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    throw std::runtime_error(text);
}

// Writes 16- and 32-bit values in the TIFF block's byte order.
class TTiffWriter {
public:
    explicit TTiffWriter(bool bigEndian) : FBig(bigEndian) {}
    QByteArray& Bytes() { return FBytes; }
    void Word(uint16_t v) {
        if (FBig)
            Put({uint8_t(v >> 8), uint8_t(v)});
        else
            Put({uint8_t(v), uint8_t(v >> 8)});
    }
    void Long(uint32_t v) {
        if (FBig)
            Put({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else
            Put({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    // A SHORT value sits left-justified in the 4-byte field.
    void ShortEntry(uint16_t tag, uint16_t value) {
        Word(tag);
        Word(3);
        Long(1);
        // A word and two zero bytes, since a Long would put the value in the wrong half in
        // big-endian order: 6 has to become 00 06 00 00.
        Word(value);
        Word(0);
    }
    void LongEntry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        Word(tag);
        Word(type);
        Long(count);
        Long(value);
    }
    void PadTo(int size) {
        while (FBytes.size() < size)
            FBytes.append('\0');
    }

private:
    void Put(std::initializer_list<uint8_t> bytes) {
        for (uint8_t b : bytes)
            FBytes.append(char(b));
    }
    bool FBig;
    QByteArray FBytes;
};

} // namespace

QByteArray Encode(int width, int height, int components, const TSampleFn& sample, int quality) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = ThrowOnError;
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // Needs the input colour space set above, and resets the quality, so jpeg_set_quality() has to
    // follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(width * components));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < components; ++c)
                row[size_t(x * components + c)] = sample(x, y, c);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // jpeg_mem_dest() allocated the buffer with malloc, so the data is copied out before free()
    // releases it.
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
    free(out);
    return bytes;
}

QByteArray Flat(int width, int height, int components, uint8_t r, uint8_t g, uint8_t b, int quality) {
    const uint8_t values[3] = {r, g, b};
    return Encode(
        width, height, components, [&](int, int, int c) { return values[c]; }, quality);
}

QByteArray Segment(uint8_t marker, const QByteArray& payload) {
    // The length field counts its own two bytes: 300 payload bytes give 302, stored as 01 2E. A
    // payload can therefore have 65533 bytes at most.
    const qsizetype length = payload.size() + 2;
    QByteArray s;
    s.append(char(0xFF)).append(char(marker)).append(char(length >> 8)).append(char(length & 0xFF));
    return s + payload;
}

QByteArray InsertAfterSoi(const QByteArray& jpeg, const QByteArray& segments) {
    return jpeg.left(2) + segments + jpeg.mid(2);
}

// Takes the last two bytes as the end marker, so the JPEG must have nothing after it.
QByteArray InsertBeforeEoi(const QByteArray& jpeg, const QByteArray& segments) {
    return jpeg.left(jpeg.size() - 2) + segments + jpeg.right(2);
}

QByteArray ExifPayload(const TExifSpec& spec) {
    using namespace ExifLayout;
    TTiffWriter t(spec.BigEndian);
    t.Bytes().append(spec.BigEndian ? "MM" : "II");
    t.Word(42);
    t.Long(Ifd0);

    const int dateCount = int(spec.DateTime.size());
    const int dateEnd = DateText + dateCount;
    // Rounded up to an even offset; 0 means there is no IFD1. The default 20-byte date ends at 56
    // + 20 = 76, so IFD1 starts at 76 and the thumbnail at 76 + 2 + 36 + 4 = 118.
    const int ifd1 = spec.Thumbnail.isEmpty() ? 0 : (dateEnd + 1) / 2 * 2;
    const int thumbData = ifd1 + 2 + 3 * 12 + 4;

    t.Word(2); // IFD0
    t.ShortEntry(274, uint16_t(spec.Orientation));
    t.LongEntry(34665, 4, 1, ExifIfd);
    t.Long(uint32_t(ifd1));

    t.Word(1); // EXIF IFD
    // A value of up to four bytes sits in the entry itself, in place of an offset to it.
    if (dateCount < 5) {
        t.Word(36867);
        t.Word(2);
        t.Long(uint32_t(dateCount));
        QByteArray inline4 = spec.DateTime.leftJustified(4, '\0');
        t.Bytes().append(inline4);
    } else {
        t.LongEntry(36867, 2, uint32_t(dateCount), DateText);
    }
    t.Long(0);
    if (dateCount >= 5)
        t.Bytes().append(spec.DateTime);

    if (ifd1) {
        t.PadTo(ifd1);
        t.Word(3);
        t.ShortEntry(274, uint16_t(spec.ThumbOrientation));
        t.LongEntry(513, 4, 1, uint32_t(thumbData));
        t.LongEntry(514, 4, 1, uint32_t(spec.Thumbnail.size()));
        t.Long(0);
        t.Bytes().append(spec.Thumbnail);
    }
    return QByteArray("Exif\0\0", 6) + t.Bytes();
}

} // namespace jpegsamples
