/*
 * Lets the user choose font size, horizontal and vertical alignment by picture boxes and hands the
 * result to a callback. The choice lives in FTextInfo: a click replaces one value there and
 * repaints that row, and each box works out while painting whether it is on. A box is known by its
 * group and a tag, the integer value of the matching enum. Both buttons end in Answer, and
 * gTextAlignDialog holds the dialog shown through ShowDialog.
 */
#include "ui/kokuban/UnitTextAlignDialog.h"

#include "ui/UnitOptionalPicture.h"
#include "ui/UnitSkinResources.h"

#include <QPainter>

namespace {

const QString BackPngName = QStringLiteral("TEXT_ALIGN_BACK");
const QString CancelBmpName = QStringLiteral("NOKOUJI_CANCEL_N");
constexpr int TitlePoints = 14;
constexpr int LabelPoints = 12;

// The index is the tag, so the order in each of these lists must follow the values of its enum.
const std::array<const char*, 4> FontNames{"FONT_SMALL", "FONT_MIDDLE", "FONT_LARGE", "FONT_BIG"};
const std::array<const char*, 3> HorzNames{"HORZ_LEFT", "HORZ_CENTER", "HORZ_RIGHT"};
const std::array<const char*, 3> VertNames{"VERT_TOP", "VERT_CENTER", "VERT_BOTTOM"};

int GroupSize(TTextAlignGroup group) {
    return group == TTextAlignGroup::tagFontSize ? int(FontNames.size()) : 3;
}

TShownDialog<TTextAlignDialog> gTextAlignDialog;

} // namespace

int TextAlignTag(const TKokubanTextInfo& AInfo, TTextAlignGroup AGroup) {
    switch (AGroup) {
    case TTextAlignGroup::tagFontSize:
        return int(AInfo.FontSize);
    case TTextAlignGroup::tagHorz:
        return int(AInfo.HorzAlign);
    case TTextAlignGroup::tagVert:
        break;
    }
    return int(AInfo.VertAlign);
}

TKokubanTextInfo WithTextAlignTag(TKokubanTextInfo AInfo, TTextAlignGroup AGroup, int ATag) {
    // The check comes before the casts, so no enum gets a value outside its group: tag 3 is valid
    // for the font size but leaves an alignment unchanged.
    if (ATag < 0 || ATag >= GroupSize(AGroup))
        return AInfo;
    switch (AGroup) {
    case TTextAlignGroup::tagFontSize:
        AInfo.FontSize = TKokubanFontSizeType(ATag);
        break;
    case TTextAlignGroup::tagHorz:
        AInfo.HorzAlign = TKokubanHorzAlign(ATag);
        break;
    case TTextAlignGroup::tagVert:
        AInfo.VertAlign = TKokubanVertAlign(ATag);
        break;
    }
    return AInfo;
}

QString TextAlignBoxBitmap(TTextAlignGroup AGroup, int ATag, bool AOn) {
    // The limit also keeps the array index in range. Group tagHorz with tag 1 and AOn false gives
    // HORZ_CENTER_OFF.
    if (ATag < 0 || ATag >= GroupSize(AGroup))
        return {};
    const char* name = AGroup == TTextAlignGroup::tagFontSize ? FontNames[size_t(ATag)]
                       : AGroup == TTextAlignGroup::tagHorz   ? HorzNames[size_t(ATag)]
                                                              : VertNames[size_t(ATag)];
    return QString::fromLatin1(name) + (AOn ? QStringLiteral("_ON") : QStringLiteral("_OFF"));
}

TTextAlignDialog::TTextAlignDialog(QWidget* AOwner)
    : TCustomBackForm(AOwner), LBTitle(NewDialogLabel(this, TitleText, TitlePoints)),
      LBFontSize(NewDialogLabel(this, FontSizeText, LabelPoints)), LBHorz(NewDialogLabel(this, HorzText, LabelPoints)),
      LBVert(NewDialogLabel(this, VertText, LabelPoints)), PBCancel(new TPaintBox(this)),
      PBReturn(new TPaintBox(this)), FBackPng(OptionalPng(BackPngName, BackFallbackSize)) {
    InitKokubanTextInfo(FTextInfo);
    FReturnBmp = OptionalBitmap(BmpResource::OptionNextImage);
    // Uses the size of the return bitmap, which therefore has to be loaded first.
    FCancelBmp = OptionalBitmap(CancelBmpName, FReturnBmp.size());
    for (int tag = 0; tag < int(PBFontArray.size()); ++tag)
        AddBox(TTextAlignGroup::tagFontSize, tag, PBFontArray[size_t(tag)]);
    for (int tag = 0; tag < int(PBHorzArray.size()); ++tag)
        AddBox(TTextAlignGroup::tagHorz, tag, PBHorzArray[size_t(tag)]);
    for (int tag = 0; tag < int(PBVertArray.size()); ++tag)
        AddBox(TTextAlignGroup::tagVert, tag, PBVertArray[size_t(tag)]);

    // The handlers keep references to the bitmap and the flag, so both must be members of the
    // dialog, not locals.
    const auto button = [](TPaintBox* box, const QImage& bitmap, bool& down) {
        // The extra pixel leaves room for the bitmap, which is drawn shifted by 1 while pressed.
        box->resize(bitmap.size() + QSize(1, 1));
        box->setCursor(Qt::PointingHandCursor);
        box->OnPaint = [&bitmap, &down](QPainter& painter) {
            const int shift = down ? 1 : 0;
            painter.drawImage(shift, shift, bitmap);
        };
        box->OnMouseDown = [box, &down] {
            down = true;
            box->update();
        };
        box->OnMouseUp = [box, &down] {
            down = false;
            box->update();
        };
    };
    button(PBCancel, FCancelBmp, FCancelDown);
    button(PBReturn, FReturnBmp, FReturnDown);
    PBCancel->OnClick = [this] { Answer(false); };
    PBReturn->OnClick = [this] { Answer(true); };
    LayoutDialog();
}

void TTextAlignDialog::AddBox(TTextAlignGroup AGroup, int ATag, TPaintBox*& ABox) {
    ABox = new TPaintBox(this);
    ABox->resize(BoxSize);
    ABox->setCursor(Qt::PointingHandCursor);
    TPaintBox* box = ABox;
    const QImage on = OptionalBitmap(TextAlignBoxBitmap(AGroup, ATag, true));
    const QImage off = OptionalBitmap(TextAlignBoxBitmap(AGroup, ATag, false));
    // The two pictures are loaded once and captured by value. The on state is read from FTextInfo
    // at each paint, so a box has no state of its own that could disagree with it.
    box->OnPaint = [this, box, AGroup, ATag, on, off](QPainter& painter) {
        const bool isOn = TextAlignTag(FTextInfo, AGroup) == ATag;
        const QImage& picture = isOn ? on : off;
        if (!picture.isNull()) {
            painter.drawImage(0, 0, picture);
            return;
        }
        // Without its picture the box shows a plain frame, filled while on.
        painter.setPen(Qt::white);
        painter.setBrush(isOn ? QBrush(Qt::white) : Qt::NoBrush);
        // In a 32 px box this is a rectangle of 27 at offset 2; the outline adds one pixel to the
        // right and below, which leaves 2 px free on each side.
        painter.drawRect(box->rect().adjusted(2, 2, -3, -3));
    };
    box->OnClick = [this, AGroup, ATag] { BoxClicked(AGroup, ATag); };
}

void TTextAlignDialog::SetTextAlignInfo(const TKokubanTextInfo& Value) {
    FTextInfo = Value;
    RepaintGroup(TTextAlignGroup::tagFontSize);
    RepaintGroup(TTextAlignGroup::tagHorz);
    RepaintGroup(TTextAlignGroup::tagVert);
}

void TTextAlignDialog::BoxClicked(TTextAlignGroup AGroup, int ATag) {
    FTextInfo = WithTextAlignTag(FTextInfo, AGroup, ATag);
    // The whole row is repainted because the box that was on has to turn off.
    RepaintGroup(AGroup);
}

void TTextAlignDialog::RepaintGroup(TTextAlignGroup AGroup) {
    const auto repaint = [](const auto& boxes) {
        for (TPaintBox* box : boxes)
            box->update();
    };
    switch (AGroup) {
    case TTextAlignGroup::tagFontSize:
        repaint(PBFontArray);
        break;
    case TTextAlignGroup::tagHorz:
        repaint(PBHorzArray);
        break;
    case TTextAlignGroup::tagVert:
        repaint(PBVertArray);
        break;
    }
}

QRect TTextAlignDialog::BackRect() const {
    const QSize size = FBackPng.size();
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void TTextAlignDialog::DrawDialogPicture(QPainter& painter) {
    const QRect back = BackRect();
    painter.drawImage(back.topLeft(), FBackPng);
    painter.setPen(BgrColor(LineColor));
    const int lineWidth = back.width() - LineInset;
    const int left = (width() - lineWidth) / 2;
    const int cy = height() / 2;
    // Two adjacent lines make each separator 2 px thick, about halfway between rows that
    // LayoutDialog sets RowStep = 70 apart.
    for (const int y : {cy - 35, cy - 34, cy + 35, cy + 36})
        painter.drawLine(left, y, left + lineWidth - 1, y);
}

void TTextAlignDialog::LayoutDialog() {
    const QRect back = BackRect();
    LBTitle->adjustSize();
    LBTitle->move(back.left() + (back.width() - LBTitle->width()) / 2, back.top() + TitleTop);
    const int cy = height() / 2;
    const auto row = [&](QLabel* label, const auto& boxes, int rowY) {
        label->adjustSize();
        label->move(back.left() + LabelLeft, rowY - label->height() / 2);
        // Boxes are placed from the right, so rows of 4 and of 3 share their right edge. On a
        // background 600 wide at x = 0, right starts at 540 and boxes of 32 with gaps of 30 land
        // at 508, 446, 384 and, for the font size, 322.
        int right = back.right() + 1 - BoxRight;
        for (auto it = boxes.rbegin(); it != boxes.rend(); ++it) {
            (*it)->move(right - (*it)->width(), rowY - (*it)->height() / 2);
            right = (*it)->x() - BoxGap;
        }
    };
    row(LBFontSize, PBFontArray, cy - RowStep);
    row(LBHorz, PBHorzArray, cy);
    row(LBVert, PBVertArray, cy + RowStep);
    const int buttonsY = back.bottom() + 1 - ButtonRowAboveBottom;
    const int cx = width() / 2;
    PBCancel->move(cx - ButtonGap - PBCancel->width(), buttonsY - PBCancel->height() / 2);
    PBReturn->move(cx + ButtonGap, buttonsY - PBReturn->height() / 2);
}

// FClosing lets the first answer through and drops later ones. The info and callback are copied
// before the dialog is closed or released, so the final call does not read its members. Cancel
// passes the edited values too, so a callback has to check Ret before using them.
void TTextAlignDialog::Answer(bool ARet) {
    if (FClosing)
        return;
    FClosing = true;
    hide();
    RestoreOwnerResize();
    const TKokubanTextInfo info = FTextInfo;
    const TTextAlignCallback callback = FCallback;
    // A dialog created without ShowDialog is not the one held there and releases itself instead.
    if (gTextAlignDialog.Shown() == this)
        CloseDialog();
    else
        Release();
    if (callback)
        callback(this, ARet, info);
}

bool TTextAlignDialog::ShowDialog(QWidget* AOwnerForm, const TKokubanTextInfo& ATextAlignInfo,
                                  TTextAlignCallback ACallback) {
    // The lambda holds references to the arguments, so it is usable only during this call.
    return gTextAlignDialog.Show(AOwnerForm, [&](TTextAlignDialog& dialog) {
        dialog.SetTextAlignInfo(ATextAlignInfo);
        dialog.SetCallback(std::move(ACallback));
    });
}

void TTextAlignDialog::CloseDialog() {
    gTextAlignDialog.Close();
}

TTextAlignDialog* TTextAlignDialog::ShownDialog() {
    return gTextAlignDialog.Shown();
}
