#pragma once
// The settings page of the window forms' option mode: one switch per option
// of the program, read from the registry when the page is made and written
// back by UpdateOptions.

#include "ui/UnitOptionBoolean.h"
#include "ui/UnitPaintBox.h"

#include <array>
#include <functional>

using TOptionChangedEvent = std::function<void(QObject* Sender, bool Modified)>;

class TOptionFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int FontPixels = 24;

    explicit TOptionFrame(QWidget* parent);

    // Whether any switch differs from its option in the registry (read anew).
    bool Modified() const;
    TOptionChangedEvent OnChanged() const { return FOnChanged; }
    void SetOnChanged(TOptionChangedEvent Value) { FOnChanged = std::move(Value); }
    // Writes every switch to its option, the hidden one too.
    void UpdateOptions();

    // Paints what lies behind the page (the form's own background, not the
    // pages the page covers), in the page's coordinates.
    std::function<void(QPainter&)> OnPaintBackground;

    TOptionBoolean* OptionSelectRegistAlbum;
    TPaintBox* PBLine1;
    TOptionBoolean* OptionCSVTree;
    TPaintBox* PBLine2;
    TOptionBoolean* OptionKokubanTime; // hidden
    TPaintBox* PBLine3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Each row with its option's value name and title, in the order of the page.
    struct TRow {
        TOptionBoolean* Switch;
        QString Name;
        QString Title;
    };
    std::array<TRow, 3> Rows() const;
    void OptionChanged();

    TOptionChangedEvent FOnChanged;
};
