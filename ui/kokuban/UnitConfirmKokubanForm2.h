#pragma once
// The blackboard confirmation: a picture of a board with Yes and No over the
// owner window, used to confirm a template.

#include "ui/UnitCustomBackForm.h"

#include <QImage>
#include <functional>

using TConfirmKokubanCallback = std::function<void(QObject* Sender, bool ret)>;

class TConfirmKokubanForm2 : public TCustomBackForm {
    Q_OBJECT
public:
    static constexpr QSize ButtonSize{144, 44};
    static constexpr QSize PictureBox{500, 375};
    static constexpr int ButtonGap = 16;  // from the horizontal centre
    static constexpr int ButtonTop = 210; // below the vertical centre

    explicit TConfirmKokubanForm2(QWidget* AOwner);

    // The board picture, fitted into 500 by 375 keeping its shape; an empty
    // picture shows the empty card.
    const QImage& KokubanImage() const { return FKokubanImage; }
    void SetKokubanImage(const QImage& Value);
    TConfirmKokubanCallback Callback() const { return FCallback; }
    void SetCallback(TConfirmKokubanCallback Value) { FCallback = std::move(Value); }

    TDialogButton* PBYes;
    TDialogButton* PBNo;

protected:
    void DrawDialogPicture(QPainter& painter) override;
    void LayoutDialog() override;

private:
    void Answer(bool ret);

    QImage FKokubanImage;
    TConfirmKokubanCallback FCallback;
    bool FClosing = false;
};

// The size a board picture of APicture is shown at; invalid for an empty one.
QSize ConfirmKokubanPictureSize(QSize APicture);

// Shows the confirmation over AOwner unless one is up already (false then:
// the shown one keeps its picture and callback).
bool ShowConfirmKokubanForm(QWidget* AOwner, const QImage& Image, TConfirmKokubanCallback Callback);
void CloseConfirmKokubanForm();
TConfirmKokubanForm2* ShownConfirmKokubanForm();
