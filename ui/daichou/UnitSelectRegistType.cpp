/*
 * Runs three wizard pages built from paint boxes and keeps the choice made on each of them. The
 * free functions turn a type and the eizen flag into a picture stem, a caption and a box line. On
 * each page a click goes to a setter that stores the choice and asks for a repaint, and the paint
 * handlers then read the stored fields, so setting a value from code looks the same as a click.
 * The public-standard page has no buttons until SetIsEizenKouji makes them, and it alone passes
 * its choice on to a callback.
 */
#include "ui/daichou/UnitSelectRegistType.h"

#include "ui/UnitOptionalPicture.h"
#include "ui/UnitSkinResources.h"
#include "ui/pages/UnitPageDrawing.h"

#include <QPainter>

namespace {
const QString CheckOn = QStringLiteral("CHECK_S_IMAGE");
const QString CheckOff = QStringLiteral("CHECK_N_IMAGE");
// Width of the strip at the left edge in which the check mark is centred; the text starts where it
// ends.
constexpr int CheckStrip = 60;
constexpr int IconWidth = 170;
constexpr int IconRightGap = 68;

QFont MeiryoPx(int pixels, bool bold = false) {
    QFont font = UiFontPx(pixels);
    font.setBold(bold);
    return font;
}

QFont PointFont(int points, bool bold = false) {
    QFont font = UiFontPt(points);
    font.setBold(bold);
    return font;
}
} // namespace

// A type with no case, or artCalsSaibetu for eizen, gives an empty Stem, and the keep-or-change
// page takes that as the sign to hide its first button.
TRegistTypeLook RegistTypeLook(TAlbumRegistType AType, bool AIsEizen) {
    switch (AType) {
    case TAlbumRegistType::artCalsKoushu:
        return AIsEizen ? TRegistTypeLook{"EIZEN_ALBUM_SEKOU", "【施行状況】ごとに台帳を作成"}
                        : TRegistTypeLook{"CALS_ALBUM_KOUSHU", "【工種】ごとに\r\n台帳を作成"};
    case TAlbumRegistType::artCalsShubetu:
        return AIsEizen ? TRegistTypeLook{"EIZEN_ALBUM_SHOUSAI", "【詳細】ごとに台帳を作成"}
                        : TRegistTypeLook{"CALS_ALBUM_SHUBETU", "【種別】ごとに\r\n台帳を作成"};
    case TAlbumRegistType::artCalsKubun:
        return AIsEizen ? TRegistTypeLook{"EIZEN_ALBUM_SHUMOKU", "【工事種目】ごとに\r\n台帳を作成"}
                        : TRegistTypeLook{"CALS_ALBUM_KUBUN", "【写真区分】ごとに\r\n台帳を作成"};
    case TAlbumRegistType::artCalsSaibetu:
        return AIsEizen ? TRegistTypeLook{} : TRegistTypeLook{"CALS_ALBUM_SAIBETU", "【細別】ごとに\r\n台帳を作成"};
    default:
        return {};
    }
}

// artCalsKubun is tested before the eizen flag, so it has no box line in either mode. Any type not
// named here falls through to the last line, so ask only for offered types.
QString RegistTypeBoxLine(TAlbumRegistType AType, bool AIsEizen) {
    if (AType == TAlbumRegistType::artCalsKubun)
        return {};
    if (AIsEizen)
        return QStringLiteral("BOXは、【工事種目】");
    if (AType == TAlbumRegistType::artCalsSaibetu)
        return QStringLiteral("BOXは、【工種】");
    return QStringLiteral("BOXは、【写真区分】");
}

// Each type listed needs a filled entry in RegistTypeLook under the same flag, or its button would
// have neither stem nor caption. The button count also sets the column width in LayoutButtons.
std::vector<TAlbumRegistType> OfferedCalsTypes(bool AIsEizen) {
    using enum TAlbumRegistType;
    if (AIsEizen)
        return {artCalsKoushu, artCalsShubetu, artCalsKubun};
    return {artCalsKoushu, artCalsShubetu, artCalsSaibetu, artCalsKubun};
}

// --- standard or custom ---

TSelectRegistTypeFrame::TSelectRegistTypeFrame(QWidget* parent)
    : QWidget(parent), PanelNormal(new TPaintBox(this)), PanelBox(new TPaintBox(this)) {
    // The handlers read FUseBox at paint time, so a change of choice needs no more than an update
    // of both panels.
    PanelNormal->OnPaint = [this](QPainter& p) { DrawPanel(p, PanelNormal, !FUseBox, false); };
    PanelBox->OnPaint = [this](QPainter& p) { DrawPanel(p, PanelBox, FUseBox, true); };
    PanelNormal->OnClick = [this] { SetUseBox(false); };
    PanelBox->OnClick = [this] { SetUseBox(true); };
}

void TSelectRegistTypeFrame::SetUseBox(bool Value) {
    FUseBox = Value;
    PanelNormal->update();
    PanelBox->update();
}

void TSelectRegistTypeFrame::DrawPanel(QPainter& painter, TPaintBox* panel, bool chosen, bool box) {
    const QRect r = panel->rect();
    painter.fillRect(r, chosen ? BgrColor(PageColor::Chosen) : BgrColor(PageColor::ListBackground));
    const QImage check = TryLoadBitmap(chosen ? CheckOn : CheckOff);
    // A picture that did not load is left out, and the text keeps its place because the strip has
    // a fixed width.
    if (!check.isNull())
        painter.drawImage((CheckStrip - check.width()) / 2, 20, check);
    const QImage icon =
        TryLoadBitmap(box ? (chosen ? "USE_BOX_S" : "USE_BOX_N") : (chosen ? "NOT_USE_BOX_S" : "NOT_USE_BOX_N"));
    // In a panel 800 wide the icon area starts at 800 - 68 - 170 = 562, which leaves the text 562
    // - 60 - 8 = 494 pixels.
    const QRect iconArea(r.width() - IconRightGap - IconWidth, 0, IconWidth, r.height());
    // QRect::center() rounds down for an even size, hence the + 1: in the area 562..731 the centre
    // is 646, and a 70 wide icon starts at 646 - 35 + 1 = 612, with 50 pixels free on both sides.
    if (!icon.isNull())
        painter.drawImage(iconArea.center().x() - icon.width() / 2 + 1, iconArea.center().y() - icon.height() / 2 + 1,
                          icon);
    painter.setPen(chosen ? Qt::black : Qt::white);
    const QRect textArea(CheckStrip, 12, iconArea.left() - CheckStrip - 8, r.height() - 24);
    painter.setFont(MeiryoPx(23, true));
    painter.drawText(textArea, Qt::AlignLeft | Qt::AlignTop, box ? QStringLiteral("カスタム") : QStringLiteral("標準"));
    painter.setFont(MeiryoPx(23));
    const QString lines = box ? QStringLiteral("黒板の第三項目名（記号など）ごとに、さらに細かく\n台帳を仕分けることができます。")
                              : QStringLiteral("黒板の第二項目名（工種・工事場所など）ごとに\n台帳を仕分けます。");
    painter.drawText(textArea.adjusted(0, 36, 0, 0), Qt::AlignLeft | Qt::AlignTop, lines);
}

// Only the widths follow the page; the second panel stays at 128 + 16 = 144.
void TSelectRegistTypeFrame::resizeEvent(QResizeEvent*) {
    PanelNormal->setGeometry(0, 0, width(), PanelHeight);
    PanelBox->setGeometry(0, PanelHeight + 16, width(), PanelHeight);
}

// --- public-standard types ---

TSelectRegistTypeCalsFrame::TSelectRegistTypeCalsFrame(QWidget* parent) : QWidget(parent) {}

// Replaces all buttons with those for the given mode. It must not be called from a button's own
// handler, because it deletes the box whose handler would still be running. The chosen type is
// left as it was, and no callback is made.
void TSelectRegistTypeCalsFrame::SetIsEizenKouji(bool Value) {
    FIsEizenKouji = Value;
    for (TPaintBox* button : Buttons)
        delete button;
    Buttons.clear();
    FTypes = OfferedCalsTypes(Value);
    // The handlers index FDown by button number, so it must have its full length before a button
    // can be pressed.
    FDown.assign(FTypes.size(), false);
    for (size_t i = 0; i < FTypes.size(); ++i) {
        auto* button = new TPaintBox(this);
        button->setCursor(Qt::PointingHandCursor);
        const TAlbumRegistType type = FTypes[i];
        // The handler keeps the index and not the button, which joins Buttons further down.
        // Buttons, FTypes and FDown are rebuilt together, so the index fits all three as long as
        // the button lives.
        button->OnPaint = [this, i, type](QPainter& painter) {
            const TRegistTypeLook look = RegistTypeLook(type, FIsEizenKouji);
            // FHasType keeps every button unlit until a type has been set.
            const bool chosen = FHasType && FType == type;
            const QImage picture = OptionalBitmap(look.Stem + (chosen ? "_S" : "_N"), PictureSize);
            DrawPictureButton(painter, picture, FDown[i]);
            painter.setPen(Qt::white);
            painter.setFont(PointFont(12));
            const QRect caption(0, 220, Buttons[i]->width(), 48);
            painter.drawText(caption, Qt::AlignHCenter | Qt::AlignTop, DisplayText(look.Caption));
            const QString boxLine = RegistTypeBoxLine(type, FIsEizenKouji);
            if (!boxLine.isEmpty()) {
                // The height is measured while the caption's 12 point font is still set; after the
                // change to 10 points it would come out too small. With a line spacing of 20 and
                // two lines the box line starts at 220 + 40 + 8 = 268.
                const int captionHeight = QFontMetrics(painter.font()).lineSpacing() *
                                          int(TextLines(look.Caption).size());
                painter.setFont(PointFont(10));
                painter.drawText(QRect(0, 220 + captionHeight + 8, Buttons[i]->width(), 24),
                                 Qt::AlignHCenter | Qt::AlignTop, boxLine);
            }
        };
        button->OnMouseDown = [this, i] {
            FDown[i] = true;
            Buttons[i]->update();
        };
        button->OnMouseUp = [this, i] {
            FDown[i] = false;
            Buttons[i]->update();
        };
        button->OnClick = [this, type] { SetAlbumRegistType(type); };
        // A child made after its parent is on screen stays hidden until it is shown.
        button->show();
        Buttons.push_back(button);
    }
    // New buttons bring no resize of the page, so they are placed here.
    LayoutButtons();
}

// The callback runs on each call, also for an unchanged type or one set from code. It comes last,
// so it already finds the new type in the getters.
void TSelectRegistTypeCalsFrame::SetAlbumRegistType(TAlbumRegistType Value) {
    FType = Value;
    FHasType = true;
    for (TPaintBox* button : Buttons)
        button->update();
    if (FCallback)
        FCallback(this, Value);
}

// False while nothing is chosen, and for artCalsKubun, the type that also has no box line. artBox
// is on no button and can arrive only through SetAlbumRegistType.
bool TSelectRegistTypeCalsFrame::UseBox() const {
    using enum TAlbumRegistType;
    return FHasType && (FType == artBox || FType == artCalsKoushu || FType == artCalsShubetu || FType == artCalsSaibetu);
}

void TSelectRegistTypeCalsFrame::LayoutButtons() {
    // A resize can come before the buttons exist, and the column width below divides by their
    // number.
    if (Buttons.empty())
        return;
    // With a width of 1000 and four buttons a column is 250, so the pictures start at (250 - 216)
    // / 2 = 17, then 267, 517 and 767.
    const int column = width() / int(Buttons.size());
    for (size_t i = 0; i < Buttons.size(); ++i) {
        // Room below the picture for the caption lines.
        Buttons[i]->setGeometry(int(i) * column + (column - PictureSize.width()) / 2, 32, PictureSize.width(),
                                PictureSize.height());
    }
}

void TSelectRegistTypeCalsFrame::resizeEvent(QResizeEvent*) {
    LayoutButtons();
}

// --- keep the remembered type ---

TConfirmSameRegistTypeFrame::TConfirmSameRegistTypeFrame(QWidget* parent)
    : QWidget(parent), PBSame(new TPaintBox(this)), PBChange(new TPaintBox(this)) {
    // The tag is both the index into FDown and the meaning of the button: 1 asks for a change.
    for (int tag = 0; tag < 2; ++tag) {
        TPaintBox* button = tag == 0 ? PBSame : PBChange;
        button->setCursor(Qt::PointingHandCursor);
        button->OnPaint = [this, tag](QPainter& painter) { DrawButton(painter, tag == 1); };
        button->OnMouseDown = [this, tag, button] {
            FDown[tag] = true;
            button->update();
        };
        button->OnMouseUp = [this, tag, button] {
            FDown[tag] = false;
            button->update();
        };
        button->OnClick = [this, tag] { SetNeedChangeRegistType(tag == 1); };
    }
}

// Another type is ignored and the former one stays. The layout is redone because the type decides
// whether PBSame is visible.
void TConfirmSameRegistTypeFrame::SetRegistType(TAlbumRegistType rt, bool isEizen) {
    if (!IsCalsRegistType(rt))
        return;
    FType = rt;
    FIsEizen = isEizen;
    LayoutButtons();
    PBSame->update();
    PBChange->update();
}

void TConfirmSameRegistTypeFrame::SetNeedChangeRegistType(bool Value) {
    FNeedChange = Value;
    PBSame->update();
    PBChange->update();
}

void TConfirmSameRegistTypeFrame::DrawButton(QPainter& painter, bool change) {
    // Both buttons compare the same flag with opposite values, so exactly one of them is lit.
    const bool chosen = FNeedChange == change;
    const QString stem = change ? (FIsEizen ? "EIZEN_CHANGE_ALBUM" : "CALS_CHANGE_ALBUM")
                                : RegistTypeLook(FType, FIsEizen).Stem;
    const QImage picture = OptionalBitmap(stem + (chosen ? "_S" : "_N"), PictureSize);
    DrawPictureButton(painter, picture, FDown[change ? 1 : 0]);
    const int w = change ? PBChange->width() : PBSame->width();
    painter.setPen(Qt::white);
    painter.setFont(PointFont(14, true));
    painter.drawText(QRect(0, 230, w, 30), Qt::AlignHCenter | Qt::AlignTop,
                     change ? QStringLiteral("作成方法を変える") : QStringLiteral("前回と同じ方法"));
    if (change) {
        painter.setFont(PointFont(10));
        painter.drawText(QRect(0, 262, w, 80), Qt::AlignHCenter | Qt::AlignTop,
                         QStringLiteral("【注意】写真の振り分けルールが\n変更されるので、台帳に保存される\n写真が混在する可能性があります"));
    } else if (FType != TAlbumRegistType::artCalsKubun) {
        // The same cases in the same order as RegistTypeBoxLine, with other wording; a change
        // there belongs here too.
        painter.setFont(PointFont(11));
        const QString line = FIsEizen ? QStringLiteral("ボックスは【工事種目】")
                             : FType == TAlbumRegistType::artCalsSaibetu ? QStringLiteral("ボックスは【工種】")
                                                                         : QStringLiteral("ボックスは【写真区分】");
        painter.drawText(QRect(0, 262, w, 30), Qt::AlignHCenter | Qt::AlignTop, line);
    }
}

void TConfirmSameRegistTypeFrame::resizeEvent(QResizeEvent*) {
    LayoutButtons();
}

void TConfirmSameRegistTypeFrame::LayoutButtons() {
    const int half = width() / 2;
    // The texts run below the picture, so each button reaches down past it.
    const QSize size(PictureSize.width(), PictureSize.height() + 20);
    // With a width of 800 each half is 400, so the buttons start at (400 - 286) / 2 = 57 and 457.
    // The lowest text ends at 262 + 80 = 342, within the height of 353.
    PBSame->setGeometry((half - size.width()) / 2, 40, size.width(), size.height());
    PBChange->setGeometry(half + (half - size.width()) / 2, 40, size.width(), size.height());
    // A remembered type that the kouji is not offered has no picture.
    PBSame->setVisible(!RegistTypeLook(FType, FIsEizen).Stem.isEmpty());
}
