// The blackboard template reader on any bytes: it refuses with its own errors,
// or every box it reads lies on the board and the fields and boxes are sorted.
// fuzz-links: kokuban

#include "kokuban/UnitKokubanTmpl.h"

#include <cstdint>
#include <cstdlib>

namespace {

void OnBoard(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (left < 0 || top < 0 || width < 0 || height < 0 || left + width > KokubanBoardWidth ||
        top + height > KokubanBoardHeight)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    try {
        const TKokubanTmpl tmpl(ReadKokubanTmplDocument(bytes, QStringLiteral("fuzz")));
        for (int i = 0; i < tmpl.FieldCount(); ++i) {
            const TKokubanField& field = tmpl.GetField(i);
            if (i > 0 && tmpl.GetField(i - 1).FieldIndex() > field.FieldIndex())
                abort();
            for (int e = 0; e < field.EntryCount(); ++e) {
                const TKokubanEntry& entry = field.GetEntry(e);
                OnBoard(entry.Left, entry.Top, entry.Width, entry.Height);
                if (e > 0 && field.GetEntry(e - 1).EntryType > entry.EntryType)
                    abort();
            }
        }
        if (tmpl.MamezuExists())
            OnBoard(tmpl.MamezuLeft(), tmpl.MamezuTop(), tmpl.MamezuWidth(), tmpl.MamezuHeight());
    } catch (const EKokubanTmplError&) {
    } catch (const EVariantTypeCastError&) {
    }
    return 0;
}
