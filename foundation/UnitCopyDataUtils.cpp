/*
 * Sends a text to a window by WM_COPYDATA and, on the receiving side, cuts the data back to the
 * text before its closing zero.
 */
#include "foundation/UnitCopyDataUtils.h"

#include "platform/Encoding.h"
#include "platform/SysUtils.h"

namespace {
const QString ErrorFormat = QString::fromUtf16(u"%s でエラーが発生しました。\r\n\r\n%s\r\n%s\r\n");
} // namespace

int32_t CopyDataToHWnd(const TWindowHandle& TargetHWnd, const QString& Text, uint32_t Value) {
    try {
        // Thrown inside the try, so a null handle reaches the caller as the same EQWCopyDataError
        // as a failed send.
        if (TargetHWnd.IsNull())
            throw Exception(QStringLiteral("TargetHWnd = 0"));
        TWindowMessage message;
        message.Msg = WindowMessage::WM_COPYDATA;
        message.CopyDataValue = Value;
        // The terminator is one UTF-16 unit, hence two bytes: "ab" is sent as 6 bytes.
        message.CopyData = TEncoding::Unicode()->GetBytes(Text) + QByteArray(2, '\0');
        return int32_t(SendMessage(TargetHWnd, message));
    } catch (const std::exception& e) {
        throw EQWCopyDataError(Format(
            ErrorFormat, {QStringLiteral("CopyDataToHWnd"), ExceptionClassName(e), ExceptionMessage(e)}));
    }
}

QString CopyDataText(const QByteArray& Data) {
    const QString text = TEncoding::Unicode()->GetString(Data);
    const qsizetype zero = text.indexOf(QChar(0));
    return zero < 0 ? text : text.left(zero);
}
