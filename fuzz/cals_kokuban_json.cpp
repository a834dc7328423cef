// A CALS blackboard file is built as text, not with the JSON writer: whatever
// a board's texts and the organize names hold, the file must be JSON that
// reads back as those texts (carriage returns dropped).
// fuzz-links: kokuban_export

#include "album/UnitKoujiMaster.h"
#include "kokuban_export/UnitCalsKokubanExporter.h"
#include "platform/Json.h"

#include <QStringDecoder>
#include <cstdint>
#include <cstdlib>

namespace {

// What a text reads back as: without CRs, and unpaired surrogates as UTF-8
// makes them. A byte-order mark at its start is a character like any other.
QString ReadBack(const QString& text) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.decode(QString(text).remove(u'\r').toUtf8());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as UTF-16 code units, split into a remark and a class name at the first NUL pair.
    const QString input = QString::fromUtf16(reinterpret_cast<const char16_t*>(data), qsizetype(size / 2));
    const qsizetype split = input.indexOf(QChar(0));
    const QString remark = split < 0 ? input : input.left(split);
    const QString name = split < 0 ? input : input.mid(split + 1);

    static TKokubanDataItem* board = [] {
        auto* item = new TKokubanDataItem;
        item->SetKokubanType(0);
        return item;
    }();
    board->SetValue(QStringLiteral("KoujiComment"), remark);
    TKoujiMasterItem root(1, 0, name);
    std::unique_ptr<TKoujiMasterItem> child = std::make_unique<TKoujiMasterItem>(2, 1, remark);
    root.AddChild(child);

    const QString text = TCalsKokubanExporter::JsonText(
        *board, name, 25, TCalsKokubanExporter::TreeText(root), {name, remark}, name, false);
    const auto file = ParseJSONObject(text.toUtf8());
    if (!file)
        abort();
    const TJSONObject* content = file->GetObject(QStringLiteral("data"));
    const TJSONArray* items = content ? content->GetArray(QStringLiteral("AllItemDatas")) : nullptr;
    const auto* remarkItem = items ? dynamic_cast<const TJSONObject*>(items->Items(1)) : nullptr;
    const TJSONString* value = remarkItem ? remarkItem->GetString(QStringLiteral("mValue")) : nullptr;
    const TJSONObject* tree = content ? content->GetObject(QStringLiteral("organizeInfo")) : nullptr;
    const TJSONString* rootName = tree ? tree->GetString(QStringLiteral("name")) : nullptr;
    if (!value || value->Value() != ReadBack(remark) || !rootName || rootName->Value() != ReadBack(name))
        abort();
    return 0;
}
