// fuzz-links: album
// The CSV tree import on arbitrary files: the first byte picks the kind of
// kouji (building works, a civil standard or NEXCO), the rest is the file. The
// import either refuses the file with one of its own errors or builds a tree
// that keeps the file's limits: at most 2000 lines, as many levels as the
// kouji's header has, one root below the kouji unless it is building works.

#include "album/UnitCsvTree.h"
#include "foundation/UnitCsvUtils.h"

#include <cstdint>
#include <cstdlib>

namespace {

int Depth(const TKoujiMasterItem& node) {
    int deepest = 0;
    for (const TKoujiMasterItem* child : node.ListupChilds())
        deepest = std::max(deepest, 1 + Depth(*child));
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int32_t kijun = data[0] % 3 == 0 ? 28 : data[0] % 3 == 1 ? 25 : 90;
    const bool eizen = kijun == 28;
    rtl::TStringList records;
    TCsvUtils::ExtractCsvLines(
        TCsvUtils::DecodeText(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1))),
        records);

    TCsvTreeImporter importer;
    importer.SetKoujiName(QStringLiteral("工事"));
    importer.SetCalsReferenceNumber(kijun);
    try {
        importer.ImportRecords(records,
                               {QStringLiteral("着手前及び完成写真"), QStringLiteral("施工状況写真")});
    } catch (const TCsvTreeImporter::EInnerError&) {
        return 0;
    }
    const TKoujiMasterItem* root = importer.KoujiMasterRoot();
    if (!root || importer.ImportedCsvLineCount() > TCsvTreeImporter::MaxImportLineCount ||
        Depth(*root) > (eizen ? 3 : 6) || (!eizen && root->ChildCount() > 1))
        std::abort();
    return 0;
}
