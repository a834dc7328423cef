#pragma once
// A list of named koujis with check marks, in the caller's order, from which
// the user picks one (the drawings and ledger wizards).

#include "ui/pages/UnitPageDrawing.h"

#include <QWidget>
#include <functional>

class TSelectExistsKoujiFrame : public QWidget {
    Q_OBJECT
public:
    using TSelectEvent = std::function<void(QObject* Sender, const QString& Name, const void* Object)>;
    using TKoujiList = std::vector<TNamedObjectListModel::TRow>;
    static constexpr int RowHeight = 60;

    explicit TSelectExistsKoujiFrame(QWidget* parent);

    void SetKoujiList(TKoujiList AList);

    // The selected name; empty when none. Writing selects the first row of
    // that name (none when absent) and reports.
    QString KoujiName() const;
    void SetKoujiName(const QString& Value);
    // The selected row's object; none when nothing is selected. Writing
    // selects the row of that object and reports.
    const void* Selected() const;
    void SetSelected(const void* Value);

    void SetOnSelect(TSelectEvent Value) { FOnSelect = std::move(Value); }

    TCheckListView* LBKoujiName;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Report();

    TSelectEvent FOnSelect;
};
