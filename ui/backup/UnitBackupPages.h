#pragma once
// The pages of the backup wizard: the choice between backup and restore, the
// stations the station search finds, and the restore points of a station.
// Each list draws its rows as the kouji lists do (check mark, chosen colour)
// and reports the user's click through OnSelect.

#include "ui/UnitPaintBox.h"
#include "ui/pages/UnitPageDrawing.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class TTarvStationMaster;
class TTarvStationData;
class TTarvStationDataFinder;

enum class TBackupActionType { batNone, batBackup, batRestore };

using TBackupActionSelectEvent = std::function<void(QObject* Sender, TBackupActionType bat)>;
using TSelectStationEvent = std::function<void(QObject* Sender, const QString& AStationName)>;
using TSelectRestoreDataEvent = std::function<void(QObject* Sender, const QString& ADirectoryPath)>;

namespace BackupPages {
inline constexpr int RowHeight = 60;
inline constexpr int StatusHeight = 49;
inline constexpr int LoadingIntervalMs = 90;
inline constexpr int LoadingSide = 96;
inline const QString BackupItem = QStringLiteral("バックアップ");
inline const QString RestoreItem = QStringLiteral("復元");
inline const QString Searching = QStringLiteral("検索中です・・・");
inline const QString StationSearchStarted = QStringLiteral("Tarvisolドライブを検索しています・・・");
inline const QString DataSearchStarted = QStringLiteral("データを検索しています・・・");
inline const QString SearchFinished = QStringLiteral("検索が終了しました。");
inline const QString SearchAborted = QStringLiteral("検索は中止されました。");
inline const QString SearchFailed = QStringLiteral("検索中にエラーが発生しました。");
inline const QString RetryCaption = QStringLiteral("再検索...");
// "yyyy/mm/dd hh:nn:ss"
QString BackupTimeText(double ADateTime);
// The row text of a restore point: "<time> (<serial>)"; two points with the
// same text show once.
QString RestorePointText(const TTarvStationData& AData);
} // namespace BackupPages

// The status line under a list.
class TSearchStatusPanel : public QWidget {
    Q_OBJECT
public:
    TSearchStatusPanel(QWidget* parent, bool WithRetryButton);
    void SetText(const QString& AText);
    QString Text() const { return LBStatus->text(); }

    QLabel* LBStatus;
    QPushButton* BtnRetry = nullptr; // hidden and disabled

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class TSelectActionFrame : public QWidget {
    Q_OBJECT
public:
    explicit TSelectActionFrame(QWidget* parent);

    TBackupActionType BackupActionType() const;
    void SetBackupActionType(TBackupActionType Value);
    void SetOnSelect(TBackupActionSelectEvent Value) { FOnSelect = std::move(Value); }

    TCheckListView* LBAction;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    TBackupActionSelectEvent FOnSelect;
};

class TSelectStationFrame : public QWidget {
    Q_OBJECT
public:
    // Starts the station search (with ping) at once.
    explicit TSelectStationFrame(QWidget* parent);
    // Ends the search, waiting for it; the master saves the known stations.
    ~TSelectStationFrame() override;

    QString StationName() const;
    void SetStationName(const QString& Value);
    void SetOnSelect(TSelectStationEvent Value) { FOnSelect = std::move(Value); }
    bool Loading() const { return LoadingTimer->isActive(); }
    int LoadingFrame() const { return FLoadingFrame; }

    TCheckListView* LBStations;
    TSearchStatusPanel* PanelStatus;
    QTimer* LoadingTimer;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void StartLoading();
    void StopLoading();
    void LoadingTick();

    std::unique_ptr<TTarvStationMaster> FMaster;
    TPaintBox* FLoadingBox; // the animation over the list
    int FLoadingFrame = 0;
    TSelectStationEvent FOnSelect;
};

// The end page of a finished backup or restore: the finished message in the
// lists' text size, in the middle of the page.
class TBackupFinishedFrame : public QWidget {
    Q_OBJECT
public:
    explicit TBackupFinishedFrame(QWidget* parent);

    // The text shown ("\r\n" breaks lines).
    void SetText(const QString& AText);
    QString Text() const { return LBMessage->text(); }

    QLabel* LBMessage;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

class TSelectRestoreDataFrame : public QWidget {
    Q_OBJECT
public:
    explicit TSelectRestoreDataFrame(QWidget* parent);
    // Lets a running search go (it ends on its own) and frees the points.
    ~TSelectRestoreDataFrame() override;

    bool IsPad3() const { return FIsPad3; }
    void SetIsPad3(bool Value) { FIsPad3 = Value; }
    QString StationName() const { return FStationName; }
    // A different name (without regard to case) starts the search for its points.
    void SetStationName(const QString& Value);
    void SetOnSelect(TSelectRestoreDataEvent Value) { FOnSelect = std::move(Value); }
    bool Searching() const { return !FFinder.isNull(); }
    // The points shown, in the order found.
    std::vector<const TTarvStationData*> Points() const;
    // Selects the row of that folder (none when absent) and reports as a click does.
    void SelectDirectory(const QString& ADirectoryPath);

    TCheckListView* LBRestoreDatas;
    TSearchStatusPanel* PanelStatus;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Report();

    bool FIsPad3 = false;
    QString FStationName;
    QPointer<TTarvStationDataFinder> FFinder;
    std::vector<std::unique_ptr<TTarvStationData>> FDatas;
    TSelectRestoreDataEvent FOnSelect;
};
