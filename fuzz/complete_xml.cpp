// A backup's manifest turned into its XML on arbitrary bytes: it either
// refuses or gives a well-formed document whose "realHash" is the hash of the
// file list's text, never anything else.
// fuzz-links: platform

#include "platform/CompleteXml.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::optional<QByteArray> raw = CompleteXml::RawFilesText(bytes);
    if (raw && (raw->isEmpty() || !bytes.contains(*raw)))
        std::abort();
    const std::optional<QByteArray> xml = CompleteXml::Convert(bytes);
    if (!xml)
        return 0;
    QDomDocument document;
    if (!document.setContent(*xml))
        std::abort(); // what we write must read back
    const QDomElement root = document.documentElement();
    if (root.tagName() != CompleteXml::Root)
        std::abort();
    const QDomElement dataElement = root.firstChildElement(CompleteXml::Data);
    if (!dataElement.isNull() && dataElement.hasAttribute(CompleteXml::RealHash)) {
        if (!raw)
            std::abort();
        const QString expected =
            QString::fromLatin1(QCryptographicHash::hash(*raw, QCryptographicHash::Md5).toHex());
        if (dataElement.attribute(CompleteXml::RealHash) != expected)
            std::abort();
    }
    return 0;
}
