// The blackboard data record reader on any bytes: it refuses with its own
// error, or what it reads is written and read back to the same board.
// fuzz-links: kokuban

#include "kokuban/UnitKokubanDataItem.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Same(bool equal) {
    if (!equal)
        abort();
}

void SameBoard(const TKokubanDataItem& a, const TKokubanDataItem& b) {
    Same(a.KokubanType() == b.KokubanType() && a.KokubanColor() == b.KokubanColor() &&
         a.KokubanAlpha() == b.KokubanAlpha() && a.CompanyName() == b.CompanyName() &&
         a.KoujiImagePath() == b.KoujiImagePath() && a.KoujiImageId() == b.KoujiImageId() &&
         a.CreatedKey() == b.CreatedKey() && a.KokubanFontSizeType() == b.KokubanFontSizeType() &&
         a.RemarksHAlign() == b.RemarksHAlign() && a.DataType() == b.DataType() &&
         a.ExternalImageData().FilePath() == b.ExternalImageData().FilePath() &&
         a.DataCount() == b.DataCount());
    for (int i = 0; i < TKokubanDataItem::FixedItemCount; ++i) {
        const TDataItem& x = a.GetFixedItem(i);
        const TDataItem& y = b.GetFixedItem(i);
        Same(x.Use() == y.Use() && x.Title() == y.Title() && x.Value() == y.Value());
    }
    for (int i = 0; i < a.DataCount(); ++i) {
        const TDataItem2& x = *a.GetDataItem(i);
        const TDataItem2& y = *b.GetDataItem(i);
        Same(x.FieldIndex() == y.FieldIndex() && x.Key() == y.Key() && x.FieldType() == y.FieldType() &&
             x.Title() == y.Title() && x.Value() == y.Value() && x.TitleSpans() == y.TitleSpans() &&
             x.ValueSpans() == y.ValueSpans() && x.ValueVAlign() == y.ValueVAlign());
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Old records look their template up; keep that away from the user's data.
    setenv("TARVISOL_APPDATA_DIR", "/nonexistent/tarvisol-fuzz", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rtl::TMemoryStream input;
    input.WriteBuffer(data, int64_t(size));
    input.SetPosition(0);
    TKokubanDataItem item;
    try {
        item.LoadFromStream(input);
    } catch (const EKokubanDataError&) {
        return 0;
    } catch (const EKokubanTmplError&) {
        return 0; // an old record of a type without a template
    }
    Same(input.Position() <= int64_t(size));

    rtl::TMemoryStream written;
    try {
        item.SaveToStream(written, 1.0);
    } catch (const EKokubanDataError&) {
        return 0; // a text that grew past the record's limit (undecodable bytes)
    }
    written.SetPosition(0);
    TKokubanDataItem back;
    back.LoadFromStream(written);
    Same(written.Position() == written.Size());
    Same(back.Version() == TKokubanDataItem::CurrentVersion);
    SameBoard(item, back);
    return 0;
}
