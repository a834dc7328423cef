#pragma once
// The layout of the remarks field for all boards: font size, horizontal
// alignment and vertical placement, each a row of picture buttons, with
// Cancel and OK over the owner window.

#include "ui/UnitCustomBackForm.h"

#include "kokuban/UnitKokubanTmpl.h"

#include <QImage>
#include <array>
#include <functional>

using TTextAlignCallback = std::function<void(QObject* Sender, bool Ret, const TKokubanTextInfo& TextAlignInfo)>;

// The three rows of the dialog.
enum class TTextAlignGroup { tagFontSize, tagHorz, tagVert };

class TTextAlignDialog : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr QSize BoxSize{32, 32};
    static constexpr QSize BackFallbackSize{600, 400}; // while the background picture is missing
    static constexpr int TitleTop = 50;
    static constexpr int LabelLeft = 60;
    static constexpr int RowStep = 70;
    static constexpr int BoxRight = 60;
    static constexpr int BoxGap = 30;
    static constexpr int ButtonGap = 10;
    static constexpr int ButtonRowAboveBottom = 70;
    static constexpr int LineInset = 120;
    static constexpr uint32_t LineColor = 4342338; // $424242
    static inline const QString TitleText = QStringLiteral("備考欄の一括編集");
    static inline const QString FontSizeText = QStringLiteral("文字のサイズ");
    static inline const QString HorzText = QStringLiteral("文字揃え");
    static inline const QString VertText = QStringLiteral("文字の配置");

    explicit TTextAlignDialog(QWidget* AOwner);

    const TKokubanTextInfo& TextAlignInfo() const { return FTextInfo; }
    void SetTextAlignInfo(const TKokubanTextInfo& Value);
    TTextAlignCallback Callback() const { return FCallback; }
    void SetCallback(TTextAlignCallback Value) { FCallback = std::move(Value); }

    // Shows the dialog over AOwnerForm with ATextAlignInfo unless one is up (false then).
    static bool ShowDialog(QWidget* AOwnerForm, const TKokubanTextInfo& ATextAlignInfo, TTextAlignCallback ACallback);
    static void CloseDialog();
    static TTextAlignDialog* ShownDialog();

    std::array<TPaintBox*, 4> PBFontArray{};
    std::array<TPaintBox*, 3> PBHorzArray{};
    std::array<TPaintBox*, 3> PBVertArray{};
    QLabel* LBTitle;
    QLabel* LBFontSize;
    QLabel* LBHorz;
    QLabel* LBVert;
    TPaintBox* PBCancel;
    TPaintBox* PBReturn;

protected:
    void DrawDialogPicture(QPainter& painter) override;
    void LayoutDialog() override;

private:
    QRect BackRect() const;
    void AddBox(TTextAlignGroup AGroup, int ATag, TPaintBox*& ABox);
    void BoxClicked(TTextAlignGroup AGroup, int ATag);
    void PaintBox(QPainter& APainter, TPaintBox* ABox, TTextAlignGroup AGroup, int ATag);
    void RepaintGroup(TTextAlignGroup AGroup);
    void Answer(bool ARet);

    TKokubanTextInfo FTextInfo;
    TTextAlignCallback FCallback;
    QImage FBackPng;
    QImage FCancelBmp, FReturnBmp;
    bool FCancelDown = false;
    bool FReturnDown = false;
    bool FClosing = false;
};

// The value of a group in AInfo as the tag of its box (0, 1, ...).
int TextAlignTag(const TKokubanTextInfo& AInfo, TTextAlignGroup AGroup);
// AInfo with the group's value set to ATag (a tag outside the group changes nothing).
TKokubanTextInfo WithTextAlignTag(TKokubanTextInfo AInfo, TTextAlignGroup AGroup, int ATag);
// The bitmap a box draws: its value's name with "_ON" or "_OFF" ("FONT_SMALL_ON").
QString TextAlignBoxBitmap(TTextAlignGroup AGroup, int ATag, bool AOn);
