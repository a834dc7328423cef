// The one guard every reader of outside documents passes first.

#include "platform/DocumentGuard.h"

#include <gtest/gtest.h>

namespace {

using DocumentGuard::TXmlRefusal;

// The root counts as level 1, so Nested(2) is <a><a></a></a> and its innermost element lies at
// depth 2.
QByteArray Nested(int levels) {
    return QByteArray("<a>").repeated(levels) + QByteArray("</a>").repeated(levels);
}

// Depth 64 is the last one accepted. Depth counts open elements, not elements in total: the 10,000
// siblings lie at depth 2. A result of xrNone does not mean the document is well formed, since
// scanning stops quietly at a syntax error and whatever depth follows it goes unseen.
TEST(DocumentGuard, RefusesDocumentTypesAndDeepNesting) {
    struct Case {
        const char* Name;
        QByteArray Document;
        TXmlRefusal Refusal;
    } cases[] = {
        {"a plain document", R"(<?xml version="1.0" encoding="utf-8"?><r a="1"><b>&amp;</b></r>)",
         TXmlRefusal::xrNone},
        {"64 levels", Nested(64), TXmlRefusal::xrNone},
        {"65 levels", Nested(65), TXmlRefusal::xrTooDeep},
        {"40,000 levels", Nested(40000), TXmlRefusal::xrTooDeep},
        {"many elements side by side", "<r>" + QByteArray("<a/>").repeated(10000) + "</r>",
         TXmlRefusal::xrNone},
        {"an internal subset", R"(<!DOCTYPE r [<!ENTITY e "x">]><r>&e;</r>)", TXmlRefusal::xrDocumentType},
        {"an external document type", R"(<!DOCTYPE r SYSTEM "http://127.0.0.1:1/r.dtd"><r/>)",
         TXmlRefusal::xrDocumentType},
        // Syntax errors are the parser's to report.
        {"broken before any depth", "<r><", TXmlRefusal::xrNone},
        {"deep after a syntax error", "<r></x>" + Nested(100), TXmlRefusal::xrNone},
        {"empty", "", TXmlRefusal::xrNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DocumentGuard::CheckXml(c.Document), c.Refusal);
        // The overload for text must come to the same verdict as the one for bytes.
        EXPECT_EQ(DocumentGuard::CheckXml(QString::fromUtf8(c.Document)), c.Refusal);
    }

    // UTF-16 documents are scanned in their own encoding.
    const QString text =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>") + QString::fromLatin1(Nested(65));
    // FF FE marks little-endian UTF-16. QString counts 16-bit units, hence twice its size in bytes
    // below.
    QByteArray utf16("\xFF\xFE", 2);
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    EXPECT_EQ(DocumentGuard::CheckXml(utf16), TXmlRefusal::xrTooDeep);

    // The texts are sentence ends without a subject, so a caller can put the document's name in
    // front.
    EXPECT_EQ(DocumentGuard::RefusalText(TXmlRefusal::xrTooDeep), "is nested too deeply");
    EXPECT_EQ(DocumentGuard::RefusalText(TXmlRefusal::xrDocumentType), "must not declare a document type");
    EXPECT_EQ(DocumentGuard::RefusalText(TXmlRefusal::xrNone), "");
}

} // namespace
