#pragma once
// Whether a PDF viewer is installed, and the hint over the owner window when
// none is: a card saying a PDF program is needed, a link to the help page and
// a close button. The hint answers nothing.

#include "ui/UnitCustomBackForm.h"

#include <QImage>
#include <QLabel>

class TNoPdfViewerForm : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr QSize DesignClientSize{595, 444};
    static constexpr int FontPixels = 21;
    static constexpr int Line2Top = 64;
    static constexpr int Line3Top = 100;
    static constexpr int FaqTop = 160;
    static constexpr int CloseTop = 240;
    static inline const QString Line2Text = QStringLiteral("プレビュー(PDF)を閲覧・印刷するためには、");
    static inline const QString Line3Text = QStringLiteral("Adove Reader（無料）などのPDFソフトが必要です。");
    static inline const QString FaqText = QStringLiteral("PDF閲覧ソフトのインストールは");

    explicit TNoPdfViewerForm(QWidget* AOwner);

    // True when the desktop names a program for ".pdf" files and that program exists.
    static bool CheckPdfViewer();
    // Shows the hint over AOwnerForm unless one is up (false then).
    static bool ShowNoPdfInfo(QWidget* AOwnerForm);
    static void CloseNoPdfInfo();
    static TNoPdfViewerForm* ShownNoPdfInfo();

    bool BtnDown() const { return FBtnDown; }

    TPaintBox* PBBack;
    QLabel* LB2;
    QLabel* LB3;
    QLabel* LBFaq;
    TLinkLabel* LBLink;
    TPaintBox* PBClose;

protected:
    void DrawDialogPicture(QPainter& painter) override;
    void LayoutDialog() override;

private:
    void CloseClicked();

    QImage FBackPNG;
    QImage FClosePNG;
    bool FBtnDown = false;
    bool FClosing = false;
};

// The viewer test on the program the desktop names (empty: none).
bool PdfViewerUsable(const QString& AExecutable);
