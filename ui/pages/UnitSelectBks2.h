#pragma once
// The album program's bookshelves of the chosen standard groups as a grid:
// number, year, kouji number and name, orderer, start and end dates, the
// standard and the data folder. The grid's first row (its header) stands for
// "no bookshelf".

#include "album/UnitOstrabelBookShelf.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

namespace BookShelfGrid {

inline constexpr int ColumnCount = 9;
inline constexpr int RowHeight = 40;
inline constexpr int TextInset = 8;
inline constexpr uint32_t HeaderColor = 0xE7E7E7;

const std::array<QString, ColumnCount>& HeaderTexts();
// A date as "yyyy/mm/dd"; empty for 0 and before.
QString DateText(TDateTime ADate);
// The text of a bookshelf's cell in the row numbered ANumber (from 1).
QString CellText(const TOstrabelBookShelf& ABookShelf, int ANumber, int AColumn);
Qt::Alignment ColumnAlignment(int AColumn);
// The path column ends its text in the middle, as paths are shortened.
Qt::TextElideMode ColumnElide(int AColumn);

// In DataFolderNum order, without the bookshelves of no known standard.
void ArrangeBookShelves(TOstrabelBookShelfList& AList);
// The first bookshelf of exactly that name, of the same folder (without
// regard to case or a trailing delimiter) and of that kijun number; -1 when none.
int FindBookShelf(const TOstrabelBookShelfList& AList, const QString& AName, const QString& ADirectory,
                  int32_t AReferenceNumber);
// Each column as wide as its widest text plus 16, the kouji number at most 16
// "W" wide and the name and orderer at most 17 "Ｗ" wide (each plus 16).
std::vector<int> ColumnWidths(const TOstrabelBookShelfList& AList,
                              const std::function<int(const QString&)>& TextWidth);

} // namespace BookShelfGrid

class TBookShelfGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    void SetBookShelves(TOstrabelBookShelfList AList);
    const TOstrabelBookShelfList& BookShelves() const { return FBookShelves; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    TOstrabelBookShelfList FBookShelves;
};

// The grid's header row: grey text on $E7E7E7 with a raised frame.
class TBookShelfHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TBookShelfHeader(QWidget* parent);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
};

class TBookShelfCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class TBookShelfGridView : public QTableView {
    Q_OBJECT
public:
    explicit TBookShelfGridView(QWidget* parent);
    std::function<void()> OnClick;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class TSelectBksFrame2 : public QWidget {
    Q_OBJECT
public:
    using TSelectEvent = std::function<void(QObject* Sender, const TOstrabelBookShelf* ABookShelf)>;

    explicit TSelectBksFrame2(QWidget* parent);

    const TOstrabelKijunGroups& BookShelfGroups() const { return FBookShelfGroups; }
    // A different set lists the bookshelves anew.
    void SetBookShelfGroups(const TOstrabelKijunGroups& Value);
    // The current row's bookshelf name; empty on the header row.
    QString BookShelfName() const;
    // The current grid row: 0 the header, then one per bookshelf.
    int CurrentRow() const;
    void SelectBks(const QString& ABksName, const QString& ABksDir, int32_t AReferenceNumber);
    void SetOnSelect(TSelectEvent Value) { FOnSelect = std::move(Value); }

    TBookShelfGridView* DGBks;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void ListBookShelves();
    void GridClick();
    const TOstrabelBookShelf* CurrentBookShelf() const;

    TBookShelfGridModel* FModel;
    TOstrabelKijunGroups FBookShelfGroups;
    bool FGroupsSet = false;
    TSelectEvent FOnSelect;
};
