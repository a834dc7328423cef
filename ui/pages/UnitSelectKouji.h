#pragma once
// The page on which a wizard chooses the tablet's kouji to work on: a first
// entry for registering a new kouji, a separator, and the tablet's koujis of
// the wanted standard groups, newest first.

#include "ui/UnitPaintBox.h"
#include "ui/pages/UnitPageDrawing.h"

#include "album/UnitKoujiInfo.h"
#include "album/UnitOstrabelBookShelf.h"

#include <QWidget>
#include <functional>
#include <vector>

// The koujis of the collection whose reference number belongs to one of the
// groups (0 counts as gkgUnknown), the latest used first.
std::vector<TKoujiItem*> ListKoujisOfGroups(const TKoujiItems* AKoujiItems,
                                            const TOstrabelKijunGroups& NeedGroups);

class TSelectDataFrame : public QWidget {
    Q_OBJECT
public:
    using TSelectedProc = std::function<void(QObject* Sender, bool Selected)>;

    static constexpr int EntryHeight = 60;
    static inline const QString NewKoujiText = QStringLiteral("新しい工事に登録");

    explicit TSelectDataFrame(QWidget* parent);

    // The selected item's name; empty when no item is selected.
    QString KoujiName() const;
    // The selected item's reference number; 0 when none.
    int32_t ReferenceNumber() const;
    bool NewSelected() const { return FNewSelected; }
    // The new-kouji entry is chosen or an item is selected.
    bool Selected() const;

    TSelectedProc OnSelected() const { return FOnSelected; }
    void SetOnSelected(TSelectedProc Value) { FOnSelected = std::move(Value); }

    void SetKoujiItems(const TKoujiItems* AKoujiItems, const TOstrabelKijunGroups& NeedGroups);
    // Selects the first item of exactly that name and reports; an empty name
    // or no match changes nothing.
    void SelectKoujiName(const QString& AKoujiName);

    // What a click on the new-kouji entry and on the list do.
    void NewEntryClick();
    void ListClick();

    TPaintBox* PaintBox1; // the new-kouji entry
    TPaintBox* PaintBox2; // the separator
    TCheckListView* LBKoujiName;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Report();

    QImage FCheckedBmp;
    QImage FunCheckedBmp;
    QImage FSepalateBmp;
    bool FNewSelected = false;
    TSelectedProc FOnSelected;
};
