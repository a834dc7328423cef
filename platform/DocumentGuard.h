#pragma once
// Documents from outside (the tablet, the web service, the album program) pass
// this guard before a document reader parses them. The reader spends time and
// stack on every level of nesting (40,000 levels take many seconds), and a
// document type declaration brings entities, external ones among them. Every
// reader refuses the same documents, so the limit lives here once.

#include <QByteArray>
#include <QString>

namespace DocumentGuard {

// The system's documents nest a few elements deep; a template, the deepest,
// five.
inline constexpr int MaxXmlDepth = 64;

enum class TXmlRefusal {
    xrNone,         // the document may be parsed
    xrDocumentType, // it declares a document type
    xrTooDeep,      // its elements nest deeper than MaxXmlDepth
};

// Scans the document up to its end or its first syntax error, which is left
// for the parse that follows to report. Bytes may be in any encoding the
// document reader takes (a byte-order mark or the XML declaration tells).
TXmlRefusal CheckXml(const QByteArray& ADocument);
TXmlRefusal CheckXml(const QString& ADocument);

// The refusal as the end of a sentence whose subject names the document:
// "must not declare a document type", "is nested too deeply"; empty for xrNone.
QString RefusalText(TXmlRefusal ARefusal);

} // namespace DocumentGuard
