// The blackboard wizard's pages and dialogs as a person sees them, over a
// wizard window of the design size, saved under screenshots/kokuban (checked
// by eye; KokubanDialogsTest checks the behaviour).

#include "ui/UnitBaseForm.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitFileDrop.h"
#include "ui/UnitSkinResources.h"
#include "ui/kokuban/UnitAddMamezuForm.h"
#include "ui/kokuban/UnitConfirmKokubanForm2.h"
#include "ui/kokuban/UnitFinishedRegistKokubanFrame.h"
#include "ui/kokuban/UnitNoPdfViewerForm.h"
#include "ui/kokuban/UnitTextAlignDialog.h"
#include "ui/pages/UnitAbortedFrame.h"

#include "Image/UnitPngImage.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QPainter>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// Bare wizard window that the pages and dialogs are shown over. Its title, version text and
// enabled buttons are set once in the constructor, so the shots differ only in what a test puts on
// top.
class TKokubanWindow final : public TBaseForm {
public:
    TKokubanWindow() {
        FormCreate();
        resize(DesignClientSize);
        SetTitle("黒板を登録します");
        SetVersionText("3.2.0.128");
        SetNeedSepalate(true);
        SetBtnBackEnabled(true);
        SetBtnNextEnabled(true);
    }

protected:
    // Back and Next are drawn enabled but lead nowhere, so a test alone decides which page is up.
    void BackClicked(QObject*) override {}
    void NextClicked(QObject*) override {}
};

// A green board with its fields written in.
QImage BoardPicture() {
    // QPainter cannot draw on an indexed image, which a PNG may load as, hence the conversion
    // before painting.
    QImage board = LoadPngResource(PngResource::KokubanBackGreen).convertToFormat(QImage::Format_RGB32);
    QPainter painter(&board);
    painter.setPen(QPen(Qt::white, 4));
    const int rows = 5;
    // Integer division: a height of 963 gives rows of 192 and leaves 3 pixels under the last one.
    const int rowHeight = board.height() / rows;
    // Starts at 1 because only the gaps between rows get a line: four lines for five rows.
    for (int i = 1; i < rows; ++i)
        painter.drawLine(30, i * rowHeight, board.width() - 30, i * rowHeight);
    painter.drawLine(260, 0, 260, board.height());
    painter.setFont(UiFontPx(48));
    const char* titles[] = {"工事名", "工種", "測点", "撮影日", "備考"};
    const char* values[] = {"国道１２号線舗装補修工事", "舗装工", "No.12+5.0", "2026年12月17日", "施工前"};
    for (int i = 0; i < rows; ++i) {
        painter.drawText(QRect(30, i * rowHeight, 220, rowHeight), Qt::AlignCenter, QString::fromUtf8(titles[i]));
        // The value starts 30 pixels right of the vertical line at 260 and ends at 290 + (width -
        // 320) = width - 30, where the row lines end too.
        painter.drawText(QRect(290, i * rowHeight, board.width() - 320, rowHeight), Qt::AlignVCenter | Qt::AlignLeft,
                         QString::fromUtf8(values[i]));
    }
    return board;
}

class KokubanScreenshot : public ::testing::Test {
protected:
    KokubanScreenshot() { window.show(); }
    // Runs before the members are destroyed, so dialogs a test left open, also after a failed
    // ASSERT, close while their window still exists.
    ~KokubanScreenshot() override { CloseAllDialogs(); }

    // Declared before the window, so it is set up first and outlives it.
    testsupport::IsolatedHome home;
    TKokubanWindow window;
};

TEST_F(KokubanScreenshot, Pages) {
    auto* aborted = new TAbortedFrame(&window);
    aborted->setGeometry(window.PageRect());
    aborted->show();
    aborted->SetText("黒板の登録を中止しました。\r\n\r\nTarvisolPadをパソコンから取り外さずに、\r\n"
                     "もう一度はじめからやり直してください。");
    SaveScreenshot(&window, "kokuban/01-aborted");
    // The second shot adds the update control and a sentence long enough to wrap.
    aborted->PBUpdate->show();
    aborted->SetText("作業中にエラーが発生しました。\r\n\r\n(TarvisolPadとの接続が切れました。"
                     "ケーブルを確認して、アップデートを確認してください。とても長い説明は折り返して表示されます。)");
    SaveScreenshot(&window, "kokuban/02-aborted-update");
    // Both pages take the same PageRect, so the first goes before the next is shown.
    delete aborted;

    auto* finished = new TFinishedRegistKokubanFrame(&window);
    finished->setGeometry(window.PageRect());
    finished->show();
    SaveScreenshot(&window, "kokuban/03-finished");
}

TEST_F(KokubanScreenshot, Dialogs) {
    ASSERT_TRUE(ShowConfirmKokubanForm(&window, BoardPicture(), {}));
    SaveScreenshot(&window, "kokuban/04-confirm-kokuban");
    CloseConfirmKokubanForm();
    // Lets pending events of the closed dialog run before the next one opens.
    ProcessEvents();
    // A null image shows the dialog without a board picture.
    ASSERT_TRUE(ShowConfirmKokubanForm(&window, QImage(), {}));
    SaveScreenshot(&window, "kokuban/05-confirm-kokuban-empty");
    CloseConfirmKokubanForm();
    ProcessEvents();

    ASSERT_TRUE(ShowAddMamezuForm(&window, {}));
    SaveScreenshot(&window, "kokuban/06-add-mamezu");
    // A folder with no pictures in it brings up the none-found message.
    testsupport::TempDir empty;
    DropFilesOn(ShownAddMamezuForm(), {empty.Path()});
    ASSERT_NE(ShownConfirmDialog(), nullptr);
    SaveScreenshot(&window, "kokuban/07-add-mamezu-none-found");
    // The message goes first, then the form it was raised from.
    CloseConfirmDialog();
    CloseAddMamezuForm();
    ProcessEvents();

    ASSERT_TRUE(TTextAlignDialog::ShowDialog(
        &window, {TKokubanFontSizeType::kfstLarge, TKokubanHorzAlign::khalRight, TKokubanVertAlign::kvalBottom}, {}));
    SaveScreenshot(&window, "kokuban/08-text-align");
    TTextAlignDialog::CloseDialog();
    ProcessEvents();

    ASSERT_TRUE(TNoPdfViewerForm::ShowNoPdfInfo(&window));
    // Left open here; the fixture's destructor closes it.
    SaveScreenshot(&window, "kokuban/09-no-pdf-viewer");
}

} // namespace
