#pragma once
// The base of the updater's pages: a panel with 40-pixel inner margins left
// and right that holds the page's controls.

#include <QString>
#include <QVBoxLayout>
#include <QWidget>

class TBaseFrame : public QWidget {
    Q_OBJECT
public:
    explicit TBaseFrame(QWidget* Parent = nullptr);

    QWidget* PnlBase() const { return FPnlBase; }
    // Lets the word-wrapped labels take their height for the page's present width.
    virtual void UpdateControls();

    // The system's texts break lines with CR LF; a label or memo wants LF.
    static QString DisplayText(const QString& Text);

protected:
    QVBoxLayout* BaseLayout() const { return FBaseLayout; }

private:
    QWidget* FPnlBase;
    QVBoxLayout* FBaseLayout;
};
