/*
 * Converts text between UTF-16 and a named code page through iconv, and checks bytes for
 * well-formed UTF-8. Encoding and decoding share one pattern: convert the whole remainder at once,
 * and where iconv stops, put in a substitute, step past the offending unit and convert what is
 * left. The output gathers across these passes, so text before a bad spot is kept. The ANSI
 * functions are the same conversions with the code page fixed.
 */
#include "platform/CodePage.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace {

// One iconv descriptor for one conversion; iconv descriptors are not shared
// between threads, so each call opens its own.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : FHandle(iconv_open(to, from)) {
        // iconv_open reports failure as -1, not as null. Throwing here leaves the object
        // unconstructed, so the destructor never closes an invalid descriptor.
        if (FHandle == reinterpret_cast<iconv_t>(-1))
            throw EEncodingError(QStringLiteral("No conversion from %1 to %2.").arg(QLatin1String(from), QLatin1String(to)));
    }
    ~IconvHandle() { iconv_close(FHandle); }
    // A copy would close the same descriptor a second time.
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;

    // Converts as much as possible; returns false when it stopped at a bad
    // sequence (inLeft then points at it) and true at the end of the input.
    bool Convert(char*& in, size_t& inLeft, QByteArray& out) {
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t rc = iconv(FHandle, &in, &inLeft, &outPtr, &outLeft);
            out.append(buffer, qsizetype(sizeof buffer - outLeft));
            // E2BIG means just that the buffer is full: its content is already appended, so the
            // loop goes on with a fresh one. Other errors, including a sequence cut off by the end
            // of the input, stop the conversion.
            if (rc == size_t(-1) && errno != E2BIG)
                return false;
        }
        // A null input makes iconv write out any closing bytes that a stateful encoding still
        // owes.
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        iconv(FHandle, nullptr, nullptr, &outPtr, &outLeft);
        out.append(buffer, qsizetype(sizeof buffer - outLeft));
        return true;
    }

private:
    iconv_t FHandle;
};

} // namespace

QByteArray EncodeCodePage(const QString& text, const char* codePage, bool* lossless) {
    IconvHandle cd(codePage, "UTF-16LE");
    QByteArray out;
    bool ok = true;
    const QChar* units = text.constData();
    const qsizetype count = text.size();
    qsizetype i = 0;
    while (i < count) {
        // Convert one character (a surrogate pair counts as one) at a time only
        // after a failure; first try the whole rest in one go.
        QByteArray rest(reinterpret_cast<const char*>(units + i), (count - i) * 2);
        char* in = rest.data();
        size_t inLeft = size_t(rest.size());
        if (cd.Convert(in, inLeft, out))
            break;
        ok = false;
        out.append('?');
        // The units before the bad one are already in out, so they must be skipped too. With "a",
        // a surrogate pair that does not fit and "b", 8 bytes go in and 6 are left: done is 1, the
        // pair moves i to 3, and the result is "a?b".
        qsizetype done = (rest.size() - qsizetype(inLeft)) / 2;
        i += done;
        const bool pair = i + 1 < count && units[i].isHighSurrogate() && units[i + 1].isLowSurrogate();
        i += pair ? 2 : 1;
    }
    if (lossless)
        *lossless = ok;
    return out;
}

QString DecodeCodePage(const QByteArray& bytes, const char* codePage, bool* valid) {
    IconvHandle cd("UTF-16LE", codePage);
    QByteArray out;
    bool ok = true;
    QByteArray rest = bytes;
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        char* in = rest.data() + offset;
        size_t inLeft = size_t(bytes.size() - offset);
        const bool finished = cd.Convert(in, inLeft, out);
        if (finished)
            break;
        ok = false;
        const char16_t replacement = u'\u30FB';
        out.append(reinterpret_cast<const char*>(&replacement), 2);
        // Skips a single bad byte: of 5 bytes with 3 left, index 2 failed and decoding resumes at
        // 3.
        offset = bytes.size() - qsizetype(inLeft) + 1;
    }
    if (valid)
        *valid = ok;
    return QString(reinterpret_cast<const QChar*>(out.constData()), out.size() / 2);
}

QByteArray UnicodeToAnsi(const QString& text, bool* lossless) {
    return EncodeCodePage(text, AnsiCodePageName, lossless);
}

QString AnsiToUnicode(const QByteArray& bytes, bool* valid) {
    return DecodeCodePage(bytes, AnsiCodePageName, valid);
}

bool IsValidUtf8(const QByteArray& bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        int extra = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            // Starting at C2 shuts out C0 and C1, which could only begin overlong forms.
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        // The lead byte alone does not rule these out: E0 80 80 gives 0, an overlong form, and ED
        // A0 80 gives 0xD800, a surrogate.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}
