#pragma once
// The support card: how to reach the support service, with a link to the
// FAQ page, over the owner window.

#include "ui/UnitConfirmDialogForm.h"

#include <QLabel>

class TSuppotInfoForm2 : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr QSize DesignClientSize{766, 476};
    static constexpr int FontPixels = 21;

    explicit TSuppotInfoForm2(QWidget* AOwner);

    TNotifyEvent OnClose() const { return FOnClose; }
    void SetOnClose(TNotifyEvent Value) { FOnClose = std::move(Value); }

    // Shows the card over AOwnerForm unless one is up already (false then).
    static bool ShowSupportInfo(QWidget* AOwnerForm, TNotifyEvent Callback);
    static void CloseSupportInfo();
    static TSuppotInfoForm2* ShownSupportInfo();

    TPaintBox* PBBack;
    QLabel* LBTitle;
    QLabel* LBName;
    QLabel* LBTel;
    QLabel* LBMail;
    QLabel* LBFaq;
    TLinkLabel* LBLink;
    TDialogButton* PBClose;

protected:
    void DrawDialogPicture(QPainter& painter) override;
    void LayoutDialog() override;

private:
    void CloseClicked();

    TNotifyEvent FOnClose;
    QImage FBackPNG;
    bool FClosing = false;
};
