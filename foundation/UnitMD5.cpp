#include "foundation/UnitMD5.h"

#include "platform/Encoding.h"

#include <QCryptographicHash>

QByteArray GetStringMD5Digest(const QString& Text) {
    const QByteArray utf16 = TEncoding::Unicode()->GetBytes(Text);
    return QCryptographicHash::hash(utf16.left(Text.size()), QCryptographicHash::Md5);
}

QString GetStringMD5Hex(const QString& Text) {
    return QString::fromLatin1(GetStringMD5Digest(Text).toHex());
}
