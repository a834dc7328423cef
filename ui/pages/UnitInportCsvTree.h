#pragma once
// The choice of a CSV file holding a classification tree: an edit box in a
// frame and a button that opens the file dialog.

#include "ui/UnitPaintBox.h"

#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <functional>

// The folder the file dialog opens in: the folder chosen last when it still
// exists, else the desktop.
QString InitialCsvFolder(const QString& ALastFolder, const QString& ADesktop);

class TInportCsvTreeFrame : public QWidget {
    Q_OBJECT
public:
    using TPathChangedEvent = std::function<void(QObject* Sender)>;
    static constexpr QSize FrameSize{692, 40};
    static constexpr int ButtonGap = 32;
    static inline const QString Filter = QStringLiteral("CSVファイル|*.csv");

    explicit TInportCsvTreeFrame(QWidget* parent);

    QString CsvFilePath() const { return EditPath->text(); }
    void SetCsvFilePath(const QString& Value) { EditPath->setText(Value); }
    void SetOnPathChanged(TPathChangedEvent Value) { FOnPathChanged = std::move(Value); }

    // What the open button does.
    void OpenButtonClick();
    // The folder chosen last in this run; empty when none.
    static QString LastFolder();
    static void SetLastFolder(const QString& Value);

    TPaintBox* PBFrame;
    QLineEdit* EditPath;
    TPaintBox* PBOpen;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QImage FOpenPicture;
    bool FOpenPressed = false;
    TPathChangedEvent FOnPathChanged;
};
