#pragma once
// The full-screen overlay that stays on top while the album program is being
// driven, so the user leaves it alone: the title picture, two message lines,
// an optional progress bar and the legal line. One screen at a time, reached
// through the class procedures, which take turns on one lock.

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

class TScreenForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int MessageFontPixels = 16;
    static constexpr int FooterFontPixels = 12;

    explicit TScreenForm(QWidget* AOwner);

    QString Message1() const { return LBMessage1->text(); }
    void SetMessage1(const QString& Value);
    QString Message2() const { return LBMessage2->text(); }
    void SetMessage2(const QString& Value);
    bool UseProgress() const { return FUseProgress; }
    void SetUseProgress(bool Value);
    int ProgressValue() const { return FProgress; }
    void SetProgressValue(int Value);

    // Each does nothing while no screen exists.
    static void ShowScreenForm(QWidget* AOwnerForm);
    static void CloseScreenForm();
    static void ShowProgress();
    static void SetProgress(int AProgress);
    static void HideProgress();
    static void ShowMessage(const QString& AMessage);
    static void HideMessage();
    static TScreenForm* GetScreenForm();

    // Where the bar's track lies and the part of it that the progress fills.
    QRect ProgressBackRect() const;
    QRect ProgressFillRect() const;

    QLabel* LBMessage1;
    QLabel* LBMessage2;
    QLabel* LBProgress;
    QLabel* LBFooter;
    QLabel* ImageTitle;
    QPushButton* TestButton; // hidden; closes the screen

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LayoutScreen();
    void CentreLabel(QLabel* label, int top);

    QImage FBack, FBarBack, FBarFront;
    bool FUseProgress = false;
    int FProgress = 0;
};
