// The blackboard template reader on any bytes, as a downloaded "template.xml"
// file: it refuses with its own errors, or every box it reads lies on the
// board, the fields and boxes are sorted and the picture addresses and field
// lookups answer for every colour and field.
// fuzz-links: kokuban
// fuzz-max-len: 8192

#include "FuzzFiles.h"
#include "kokuban/UnitKokubanTmpl.h"

#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>

namespace {

void OnBoard(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (left < 0 || top < 0 || width < 0 || height < 0 || left + width > KokubanBoardWidth ||
        top + height > KokubanBoardHeight)
        abort();
}

void Check(const TKokubanTmpl& tmpl) {
    for (int i = 0; i < tmpl.FieldCount(); ++i) {
        const TKokubanField& field = tmpl.GetField(i);
        if (i > 0 && tmpl.GetField(i - 1).FieldIndex() > field.FieldIndex())
            abort();
        (void)field.IsEditableTitle();
        (void)TKokubanField::FieldTypeString(field.FieldType());
        (void)TKokubanField::CalsNameToFieldType(field.FieldName());
        for (int e = 0; e < field.EntryCount(); ++e) {
            const TKokubanEntry& entry = field.GetEntry(e);
            OnBoard(entry.Left, entry.Top, entry.Width, entry.Height);
            if (e > 0 && field.GetEntry(e - 1).EntryType > entry.EntryType)
                abort();
        }
    }
    for (int color = 0; color < KokubanColorCount; ++color) {
        const QString front = tmpl.GetFrontImageUrl(TKokubanColor(color));
        if (!tmpl.SupportColors().Contains(TKokubanColor(color)) && !front.isEmpty())
            abort();
        (void)tmpl.GetBackImageUrl(TKokubanColor(color));
    }
    if (tmpl.MamezuExists())
        OnBoard(tmpl.MamezuLeft(), tmpl.MamezuTop(), tmpl.MamezuWidth(), tmpl.MamezuHeight());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("template.xml"));
    WriteFuzzFile(path, data, size);
    try {
        const TKokubanTmpl tmpl(path);
        if (tmpl.FolderPath() != dir.path())
            abort();
        Check(tmpl);
    } catch (const EKokubanTmplError&) {
    } catch (const EVariantTypeCastError&) {
    }
    return 0;
}
