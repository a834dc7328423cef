// Every dialog kind and overlay as a person sees it, saved as pictures of the
// test run in build/test/screenshots (checked by eye; the other tests check
// the behaviour).

#include "ui/UnitBaseForm.h"
#include "ui/UnitConfirmApkUpdateWebForm.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitConfirmUpdateForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitScreenForm.h"
#include "ui/UnitSkinResources.h"
#include "ui/UnitSupportInfoForm2.h"

#include "foundation/UnitBootUtils.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

namespace {

using namespace uitest;

// A wizard page as the forms will show one: a title, a version, a short text
// in the page area and both buttons.
class TShownForm final : public TBaseForm {
public:
    // Sets up a form with each part of the frame visible, so one picture covers title, version
    // text, option button, separator and both lower buttons. The label is a child of the form,
    // which deletes it.
    TShownForm() {
        FormCreate();
        SetTitle("撮影した工事を選択してください");
        SetVersionText("3.2.0.128");
        SetNeedOptionBtn(true);
        SetNeedSepalate(true);
        SetBtnBackEnabled(true);
        SetBtnNextEnabled(true);
        auto* text = new QLabel(this);
        text->setText("TarvisolPadで撮影した写真を、工事ごとにアルバムへ登録します。\n"
                      "登録する工事を選んで「次へ」を押してください。");
        text->setFont(UiFontPx(18));
        // Insets the text by 32 pixels at the sides and 24 above and below, measured from the page
        // area and not from the whole window.
        text->setGeometry(PageRect().adjusted(32, 24, -32, -24));
        text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // palette() gives a constant reference, so the colour is changed in a copy, which has no
        // effect until setPalette() hands it back.
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        text->setPalette(palette);
    }

protected:
    // Both buttons do nothing here, so a test keeps the same page whatever is clicked.
    void BackClicked(QObject*) override {}
    void NextClicked(QObject*) override {}
};

class Screenshot : public ::testing::Test {
protected:
    Screenshot() { form.show(); }
    ~Screenshot() override {
        // This body runs before the members are destroyed, so the dialogs opened over the form are
        // closed while the form still exists.
        CloseAllDialogs();
        // The boot command is held by TBootUtils and not by the form, so a command parsed in one
        // test would otherwise still be there in the next.
        TBootUtils::ClearCommand();
    }

    // Declared before the form: the isolated home is in place when the form is built and goes away
    // only after it.
    testsupport::IsolatedHome home;
    TShownForm form;
};

TEST_F(Screenshot, WindowFormBase) {
    SaveScreenshot(&form, "base_form");
    // The second picture turns the optional parts off again on the same form, and its title is too
    // long for the bar, to show the shortening.
    form.SetBtnNextEnabled(false);
    form.SetNeedSepalate(false);
    form.SetVersionText("");
    form.SetNeedOptionBtn(false);
    form.SetTitle("とても長いタイトルは右端で省略されて、ヘルプボタンの手前で「…」になります。まだ続きます");
    SaveScreenshot(&form, "base_form_next_disabled_long_title");
}

TEST_F(Screenshot, OptionPage) {
    Click(form.PBOption);
    form.OptionFrame()->OptionCSVTree->SetOptionValue(true);
    SaveScreenshot(&form, "option_page");
}

TEST_F(Screenshot, ConfirmDialogs) {
    ShowConfirmDialog(&form, "選択した工事の写真をアルバムに登録します。\r\nよろしいですか?", false, 0,
                      [](QObject*, bool) {});
    SaveScreenshot(&form, "confirm_dialog_two_buttons");
    // The first dialog has to be gone before the second is shown; ProcessEvents() also carries out
    // deletions that Qt put off until the next event round.
    CloseConfirmDialog();
    ProcessEvents();
    ShowConfirmDialog(
        &form,
        "Tarvisolドライブへのバックアップ／復元は\r\n現在メンテナンス中のため、ご利用いただけません。\r\n"
        "TarvisolPadからWi-Fi経由でバックアップ／復元いただくことは可能です。\r\n\r\n"
        "操作方法についてご不明な点がございましたら\r\nサポートセンターまでお問い合わせください。",
        true, 10, {});
    SaveScreenshot(&form, "confirm_dialog_one_button_small_font");
}

TEST_F(Screenshot, BootCommandMessage) {
    // The command arrives while the form's job lock is taken. If the lock cannot be had, the test
    // ends here instead of saving a picture of another situation.
    ASSERT_TRUE(form.TryLockJob());
    // CommandReceived() takes no argument, so the command must have been parsed into TBootUtils
    // before the call.
    TBootUtils::ParseBootParams({"mode=createBlackboard", "path=/shelf"});
    form.CommandReceived();
    SaveScreenshot(&form, "command_message");
}

TEST_F(Screenshot, DeviceMissingDialog) {
    ShowDisConnectForm(&form, {});
    SaveScreenshot(&form, "disconnect_dialog");
}

TEST_F(Screenshot, UpdateNotice) {
    ShowConfirmUpdateForm(
        &form, "【TarvisolPad】\r\n更新の準備が完了しました。\r\nTarvisolPadをご確認ください。", {});
    SaveScreenshot(&form, "update_notice");
}

// The sanitizer build carries no browser engine: its page view names the page.
// The engine's own picture of a page is saved by the plain build's test.
TEST_F(Screenshot, AppUpdatePageWithoutTheEngine) {
    ShowApkUpdateWebForm(&form, "https://service.example/apk/update?model=KYT34&version=3.2.0", 640, {}, 400);
    SaveScreenshot(&form, "apk_update_page_plain");
}

TEST_F(Screenshot, SupportCard) {
    Click(form.PBHelp);
    // Without this check a click that opened nothing would still save a picture, showing the bare
    // form under the card's name.
    ASSERT_NE(TSuppotInfoForm2::ShownSupportInfo(), nullptr);
    SaveScreenshot(&form, "support_card");
}

TEST_F(Screenshot, ProgressOverlay) {
    form.ShowProgressScreen("工事の写真を読み込んでいます...\r\n端末の接続を外さないでください。");
    form.SetProgressPercent(45);
    SaveScreenshot(&form, "progress_overlay");
    // Replaces the two-line text by a single line and fills the bar, so the two pictures cover
    // both text heights and a partly and a fully filled bar.
    form.SetProgressPercentAndTitle(100, "ダウンロードしています...");
    SaveScreenshot(&form, "progress_overlay_one_line_full");
}

TEST_F(Screenshot, FullScreenOverlay) {
    TScreenForm::ShowScreenForm(&form);
    TScreenForm::ShowMessage("台帳を作成しています");
    TScreenForm::ShowProgress();
    TScreenForm::SetProgress(35);
    // The picture is taken of the overlay's own widget, fetched through GetScreenForm(), and not
    // of the form that it was shown for.
    SaveScreenshot(TScreenForm::GetScreenForm(), "screen_form_progress");
    TScreenForm::SetProgress(100);
    SaveScreenshot(TScreenForm::GetScreenForm(), "screen_form_progress_full");
}

} // namespace
