// The organize-information reader on arbitrary bytes, taken both as the XML
// document and as the tablet's blackboard JSON that turns into it: it either
// reads or raises one of its two errors, never anything else.
// fuzz-links: album

#include "album/UnitOrganizeInfo.h"

#include "platform/Variants.h"

#include <QDomDocument>
#include <cstdint>
#include <cstdlib>

namespace {

void Read(const QDomDocument* document) {
    try {
        const auto info = TOrganizeInfoUtils::CreateOrganizeInfoFromXml(document);
        if (info && info->KokubanInfoCount() != int(info->ListupKokubanInfos().size()))
            std::abort();
    } catch (const TOrganizeInfo::ENotSupportXml&) {
    } catch (const EVariantTypeCastError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    QDomDocument document;
    if (document.setContent(bytes))
        Read(&document);
    const auto converted = TOrganizeInfoUtils::CreateXmlFromJson(bytes);
    Read(converted.get());
    return 0;
}
