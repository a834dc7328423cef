#pragma once
// The choice between a general and a public-standard (CALS) album: two picture
// buttons, each centred in its half of the page.

#include "ui/UnitPaintBox.h"

#include "album/UnitOstrabelBookShelf.h"

#include <QImage>
#include <QWidget>
#include <functional>

class TSelectKijunKindFrame : public QWidget {
    Q_OBJECT
public:
    using TSelectKijunEvent = std::function<void(QObject* Sender, TOstrabelKijunKind Kind)>;

    explicit TSelectKijunKindFrame(QWidget* parent);

    TOstrabelKijunKind SelectedKijunKind() const { return FSelectedKijunKind; }
    // A different kind repaints both buttons and reports; the same does nothing.
    void SetSelectedKijunKind(TOstrabelKijunKind Value);
    void SetOnSelectKijun(TSelectKijunEvent Value) { FOnSelectKijun = std::move(Value); }

    TPaintBox* PBNormal;
    TPaintBox* PBCals;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct TKindButton {
        TPaintBox* Box;
        TOstrabelKijunKind Kind;
        QImage Normal;
        QImage Chosen;
        bool Pressed = false;
    };
    void SetupButton(TKindButton& button);

    TKindButton FButtons[2];
    TOstrabelKijunKind FSelectedKijunKind = TOstrabelKijunKind::gkkUnknown;
    TSelectKijunEvent FOnSelectKijun;
};
