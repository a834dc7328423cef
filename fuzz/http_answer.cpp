// The web answer's text as TWinInetUtils makes it from any Content-Type and
// any body: the charset it names goes to the code-page conversion (Shift_JIS
// as the system's code page), and without one UTF-8 is read as UTF-8.
// The input is the Content-Type, a line break, then the body.
// fuzz-links: foundation

#include "foundation/UnitWinInetUtils.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype lineEnd = bytes.indexOf('\n');
    const QByteArray contentType = lineEnd < 0 ? QByteArray() : bytes.left(lineEnd);
    const QByteArray body = lineEnd < 0 ? bytes : bytes.mid(lineEnd + 1);
    const QString text = TWinInetUtils::DecodeAnswer(body, contentType);
    if (!contentType.toLower().contains("charset") && !body.startsWith("\xEF\xBB\xBF")) {
        const QString utf8 = QString::fromUtf8(body);
        if (QString::fromUtf8(utf8.toUtf8()) == utf8 && utf8.toUtf8() == body && text != utf8)
            std::abort();
    }
    return 0;
}
