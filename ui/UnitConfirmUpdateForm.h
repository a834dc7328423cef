#pragma once
// The update notice: message lines over the dialog picture and one button.

#include "ui/UnitConfirmDialogForm.h"

#include <QStringList>

class TConfirmUpdateForm : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr int MessageFontSize = 16; // points

    explicit TConfirmUpdateForm(QWidget* AOwner);

    QString Message() const;
    void SetMessage(const QString& Value);
    TNotifyEvent Callback() const { return Fcallback; }
    void SetCallback(TNotifyEvent Value) { Fcallback = std::move(Value); }

    TDialogButton* PaintBox1;

protected:
    void FormPaint(QPainter& painter) override;
    void LayoutDialog() override;

private:
    void ButtonClicked();

    TNotifyEvent Fcallback;
    QStringList FMessageLines;
    bool FClosing = false;
};

// Shows the notice over AOwner unless one is up already (false then).
bool ShowConfirmUpdateForm(QWidget* AOwner, const QString& Text, TNotifyEvent Callback);
void CloseConfirmUpdateForm();
TConfirmUpdateForm* ShownConfirmUpdateForm();
