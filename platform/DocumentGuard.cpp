/*
 * Reads XML token by token, without building a tree, and stops at the first document type
 * declaration or too deep element; both input forms share one scan.
 */
#include "platform/DocumentGuard.h"

#include <QXmlStreamReader>

namespace DocumentGuard {

namespace {

TXmlRefusal Scan(QXmlStreamReader& scan) {
    int depth = 0;
    while (!scan.atEnd()) {
        switch (scan.readNext()) {
        case QXmlStreamReader::DTD:
            return TXmlRefusal::xrDocumentType;
        case QXmlStreamReader::StartElement:
            // The root counts as depth 1, so 64 nested elements pass and the 65th is refused;
            // siblings do not add up, since each end tag takes one off.
            if (++depth > MaxXmlDepth)
                return TXmlRefusal::xrTooDeep;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return TXmlRefusal::xrNone;
}

} // namespace

TXmlRefusal CheckXml(const QByteArray& ADocument) {
    QXmlStreamReader scan(ADocument);
    return Scan(scan);
}

TXmlRefusal CheckXml(const QString& ADocument) {
    QXmlStreamReader scan(ADocument);
    return Scan(scan);
}

QString RefusalText(TXmlRefusal ARefusal) {
    switch (ARefusal) {
    case TXmlRefusal::xrDocumentType:
        return QStringLiteral("must not declare a document type");
    case TXmlRefusal::xrTooDeep:
        return QStringLiteral("is nested too deeply");
    case TXmlRefusal::xrNone:
        break;
    }
    return QString();
}

} // namespace DocumentGuard
