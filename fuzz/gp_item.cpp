// The draw grid's column record, new form (with its magic) and old form, on
// any bytes: a record is refused with its own errors, or it is read whole, and
// written again in the new form it reads back the same. The value formatting
// of the column's type then runs on the title.
// fuzz-links: qwcommon

#include "DrawGrid/UnitGPItem.h"
#include "platform/SysUtils.h"

#include <QColor>
#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace {

// The longest fixed width the formatting is tried with: the record's limits
// are any 32-bit number, and padding is not what is fuzzed here.
constexpr int MaxFixedLength = 1024;

bool SameColumn(const TGPItem& a, const TGPItem& b) {
    return a.Title() == b.Title() && a.DataType() == b.DataType() && a.Visible() == b.Visible() &&
           a.Index() == b.Index() && a.Width() == b.Width() && a.Print() == b.Print() &&
           a.PrintIndex() == b.PrintIndex() && a.PrintWidth() == b.PrintWidth() &&
           a.ImeMode() == b.ImeMode() && a.Align() == b.Align() && a.Max() == b.Max() && a.Min() == b.Min() &&
           a.FixedSPos() == b.FixedSPos() && a.FixedLen() == b.FixedLen();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtl::TMemoryStream stream;
    if (size > 0)
        stream.WriteBuffer(data, int64_t(size));
    for (const bool old : {false, true}) {
        stream.SetPosition(0);
        TGPItem item;
        try {
            if (old)
                item.LoadFromStreamOld(stream);
            else
                item.LoadFromStream(stream);
        } catch (const EAbort&) {
            continue;
        } catch (const EReadError&) {
            continue;
        }
        rtl::TMemoryStream written;
        item.SaveToStream(written);
        written.SetPosition(0);
        TGPItem again;
        again.LoadFromStream(written);
        if (!SameColumn(item, again) || written.Position() != written.Size())
            std::abort();

        const QString text = item.Title();
        (void)item.SetText(text);
        const int fixed = std::clamp(item.FixedLen(), 0, MaxFixedLength);
        for (const bool left : {false, true})
            for (const bool zero : {false, true})
                if (item.SetTextFixed(text, fixed, left, zero).size() != fixed)
                    std::abort();
        QColor foreground, background;
        QString formatted = text;
        item.SetTextFB(formatted, foreground, background);
        (void)item.DataTypeStr();
        (void)item.DefaultAlign();
    }
    return 0;
}
