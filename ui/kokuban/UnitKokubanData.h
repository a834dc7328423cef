#pragma once
// The blackboard grid page: a spreadsheet-like editor of the kouji's boards,
// one row per board, one column per text of the template, then the mamezu
// picture and the delete button. The rules live in TKokubanDataModel; the
// page draws them and turns clicks, keys and the clipboard into its calls.

#include "ui/QWCommon/UnitQWZDrawGrid.h"
#include "ui/kokuban/UnitKokubanDataModel.h"

#include <QAbstractTableModel>
#include <QImage>
#include <QWidget>
#include <memory>

class QAbstractButton;
class TKokubanDataFrame;

// The grid's view of the model: column 0 of the model is the first text.
class TKokubanGridItemModel : public QAbstractTableModel {
    Q_OBJECT
public:
    TKokubanGridItemModel(TKokubanDataModel& AModel, QObject* AParent);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void Reset();

    int MamezuColumn() const { return FModel.TextColumnCount(); }
    int WorkColumn() const { return FModel.TextColumnCount() + 1; }
    // Called with the limit when an edit was cut to it.
    std::function<void(int AMax)> OnLimit;

private:
    TKokubanDataModel& FModel;
    // What the view was last told; no text column means no picture and delete columns either.
    int FShownRows = 0;
    int FShownCols = 0;
};

class TKokubanDataFrame : public QWidget {
    Q_OBJECT
public:
    static inline const QString Placeholder = QStringLiteral("未入力");
    static inline const QString CornerCaption = QStringLiteral("No");
    static constexpr uint32_t PlaceholderColor = 14474460;
    static constexpr uint32_t FixedColor = 15527148;
    static constexpr uint32_t FontColor = 6710886;
    static constexpr int DefaultRowHeight = 52;
    static constexpr int TitleRowHeight = 32;
    static constexpr int NumberColWidth = 48;
    static constexpr int MamezuColWidth = 104;
    static constexpr int WorkColWidth = 60;
    static constexpr int MinTextColWidth = 40;

    explicit TKokubanDataFrame(QWidget* AParent = nullptr);
    ~TKokubanDataFrame() override;

    void SetKokubanData(const QString& AKoujiName, int32_t AKokubanType, TKokubanColor AKokubanColor,
                        const TKoujiMasterItem* AKoujiMasterRoot);
    void SetTitles(std::vector<TKokubanDataModel::TColumn> ATitles);
    int ListupModifiedKokubanData(std::vector<TKokubanData*>* AList) {
        return FModel.ListupModifiedKokubanData(AList);
    }
    int ModifiedDataCount() { return FModel.ModifiedDataCount(); }
    void SetMamezuFiles(const QStringList& AFiles);
    const TKokubanTextInfo& KokubanTextInfo() const { return FModel.KokubanTextInfo(); }
    void SetKokubanTextInfo(const TKokubanTextInfo& Value) { FModel.SetKokubanTextInfo(Value); }

    TKokubanDataModel& Model() { return FModel; }
    TQWZDrawGrid* Grid() const { return SGCSV; }

    // The menu's actions, for the wizard's keys and the tests.
    void Copy();
    void Cut();
    void Clear();
    void Paste(TKokubanPasteMode AMode);
    void Undo();
    // Asks, then deletes the rows of the selection.
    void DeleteSelectedRows();
    // The picture dialog for a row.
    void PickMamezu(int ARow);

    // The selection in model rows and text columns.
    TKokubanGridRange SelectedRange() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ApplyLayout();
    void ShowLimitMessage(int AMax);
    QWidget* OwnerForm();

    TKokubanDataModel FModel;
    TKokubanGridItemModel* FItemModel = nullptr;
    TQWZDrawGrid* SGCSV = nullptr;
    QImage FMamezuN;
    QImage FMamezuD;
    QImage FDelete;
    int FMamezuBtnRow = -1;
    QAbstractButton* FCorner = nullptr;
    friend class TKokubanGridDelegate;
};
