// The small pages and overlay dialogs of the blackboard wizard: the result
// and end pages, the board confirmation, the mamezu folder choice, the
// remarks layout and the PDF-viewer hint.

#include "ui/UnitBaseForm.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitDisConnect.h"
#include "ui/UnitFileDrop.h"
#include "ui/UnitResizeLock.h"
#include "ui/UnitSkinResources.h"
#include "ui/kokuban/UnitAddMamezuForm.h"
#include "ui/kokuban/UnitConfirmKokubanForm2.h"
#include "ui/kokuban/UnitFinishedRegistKokubanFrame.h"
#include "ui/kokuban/UnitKokubanSender.h"
#include "ui/kokuban/UnitNoPdfViewerForm.h"
#include "ui/kokuban/UnitTextAlignDialog.h"
#include "ui/pages/UnitAbortedFrame.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <optional>

namespace {

using namespace uitest;
using testsupport::TempDir;

// Dialogs are overlays on owner, so the destructor closes them while owner still exists. The
// members die after that in reverse order, which keeps the isolated home in place until the window
// is gone.
class KokubanDialogs : public ::testing::Test {
protected:
    KokubanDialogs() : owner(QSize(1016, 673)) { owner.show(); }
    ~KokubanDialogs() override { CloseAllDialogs(); }

    testsupport::IsolatedHome home;
    TOwnerWindow owner;
};

// A plain picture in one colour; the tests look at nothing but its size.
QImage Board(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 90, 50));
    return image;
}

TEST_F(KokubanDialogs, AbortedPageCentresItsUpdateButtonAndTracksItsPress) {
    TAbortedFrame page(&owner);
    page.resize(938, 447);
    page.show();
    EXPECT_EQ(page.Text(), QString::fromUtf16(u"TarvisolPadをパソコンに接続し直してください。"));
    // isVisibleTo asks for the button's own state within the page, so the answer does not depend
    // on whether the windows around it are shown.
    EXPECT_FALSE(page.PBUpdate->isVisibleTo(&page));
    EXPECT_EQ(page.PBUpdate->size(), QSize(220, 50));
    // One pixel of difference is allowed, since centring an even size in an odd one has to round.
    EXPECT_LE((page.PBUpdate->geometry().center() - page.rect().center()).manhattanLength(), 1);
    EXPECT_EQ(page.LBNotInstalled->geometry().left(), 32);
    EXPECT_EQ(page.LBNotInstalled->geometry().top(), 64);
    // The label keeps 32 pixels free on both sides.
    EXPECT_EQ(page.LBNotInstalled->width(), 938 - 64);

    page.SetText("作業中にエラーが発生しました。\r\n\r\n(接続が切れました)");
    // SetText turns CR LF into plain line feeds for the label.
    EXPECT_EQ(page.Text(), QString::fromUtf16(u"作業中にエラーが発生しました。\n\n(接続が切れました)"));
    int clicks = 0;
    page.PBUpdate->show();
    page.PBUpdate->OnClick = [&] { ++clicks; };
    // Press and release are sent apart, because the pressed state can be seen only between them.
    // The click is counted once both are done.
    Press(page.PBUpdate);
    EXPECT_TRUE(page.BtnDown());
    Release(page.PBUpdate);
    EXPECT_FALSE(page.BtnDown());
    EXPECT_EQ(clicks, 1);

    // The position has to follow a resize, not just be right at the start.
    page.resize(600, 300);
    EXPECT_LE((page.PBUpdate->geometry().center() - page.rect().center()).manhattanLength(), 1);

    TFinishedRegistKokubanFrame finished(&owner);
    EXPECT_EQ(finished.LBNotInstalled->text(),
              QString::fromUtf16(u"続けて、他の黒板を登録しますか？\n\n続ける場合には「次へ」をクリックして下さい"));
}

TEST_F(KokubanDialogs, ConfirmationFitsTheBoardIntoItsBox) {
    // The box is 500 by 375 and the proportions are kept. 1002x752 is scaled by 375 / 752 to
    // 500x375. 200x100 is enlarged 2.5 times and stops at the width. 300x600 stops at the height,
    // where 187.5 rounds to 188.
    const struct {
        QSize picture;
        QSize shown;
    } cases[] = {{{1002, 752}, {500, 375}}, {{200, 100}, {500, 250}}, {{300, 600}, {188, 375}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.picture.width() << "x" << c.picture.height());
        EXPECT_EQ(ConfirmKokubanPictureSize(c.picture), c.shown);
        ASSERT_TRUE(ShowConfirmKokubanForm(&owner, Board(c.picture), {}));
        EXPECT_EQ(ShownConfirmKokubanForm()->KokubanImage().size(), c.shown);
        CloseConfirmKokubanForm();
        // Lets the closed dialog be deleted before the next one is shown.
        ProcessEvents();
    }
    // A missing picture has no proportions to keep, so the answer is an invalid size.
    EXPECT_FALSE(ConfirmKokubanPictureSize({}).isValid());
}

TEST_F(KokubanDialogs, ConfirmationAnswersOnceAndASecondShowChangesNothing) {
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        std::vector<std::pair<QObject*, bool>> answers;
        bool goneBeforeCallback = false;
        ASSERT_TRUE(ShowConfirmKokubanForm(&owner, Board({1002, 752}), [&](QObject* sender, bool ret) {
            // The dialog must no longer count as shown when the callback runs. A callback may
            // therefore show the next one, which would be refused as a second dialog otherwise.
            goneBeforeCallback = ShownConfirmKokubanForm() == nullptr;
            answers.emplace_back(sender, ret);
        }));
        TConfirmKokubanForm2* dialog = ShownConfirmKokubanForm();
        EXPECT_FALSE(dialog->ShadowImage());
        // The dialog holds one resize lock on its owner while it is open and gives it back with
        // the answer.
        EXPECT_EQ(TResizeLock::LockCount(&owner), 1);
        bool secondCalled = false;
        // While a dialog is open a second call returns false. Its picture would be shown at
        // 500x250, so the size checked below proves that the first one is still there.
        EXPECT_FALSE(ShowConfirmKokubanForm(&owner, Board({200, 100}), [&](QObject*, bool) { secondCalled = true; }));
        EXPECT_EQ(ShownConfirmKokubanForm(), dialog);
        EXPECT_EQ(dialog->KokubanImage().size(), QSize(500, 375));

        const int cx = owner.width() / 2;
        const int cy = owner.height() / 2;
        // Both buttons are 144 by 44, start 210 pixels below the centre and keep 16 pixels from
        // the middle line, Yes on the right and No on the left.
        EXPECT_EQ(dialog->PBYes->geometry(), QRect(cx + 16, cy + 210, 144, 44));
        EXPECT_EQ(dialog->PBNo->geometry(), QRect(cx - 16 - 144, cy + 210, 144, 44));

        Click(yes ? dialog->PBYes : dialog->PBNo);
        Click(yes ? dialog->PBYes : dialog->PBNo); // a second click of a closing dialog is no answer
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0].first, dialog);
        EXPECT_EQ(answers[0].second, yes);
        EXPECT_TRUE(goneBeforeCallback);
        EXPECT_FALSE(secondCalled);
        EXPECT_EQ(TResizeLock::LockCount(&owner), 0);
        // Events are processed last, since the pointer to the dialog is still clicked and compared
        // above. After that the owner has no such child left.
        ProcessEvents();
        EXPECT_TRUE(owner.findChildren<TConfirmKokubanForm2*>().isEmpty());
    }
}

TEST_F(KokubanDialogs, ConfirmationWithoutPictureShowsTheEmptyCardAndAnswers) {
    // Optional, so that no answer at all can be told from the answer "no".
    std::optional<bool> answer;
    ASSERT_TRUE(ShowConfirmKokubanForm(&owner, QImage(), [&](QObject*, bool ret) { answer = ret; }));
    EXPECT_TRUE(ShownConfirmKokubanForm()->KokubanImage().isNull());
    Click(ShownConfirmKokubanForm()->PBYes);
    EXPECT_EQ(answer, true);
}

// A folder of mamezu candidates: pictures of every accepted kind and case,
// other files and a sub-folder holding a picture.
class MamezuFolder : public KokubanDialogs {
protected:
    // Besides the pictures there are a type that is not taken (png), a text file, a file called
    // just "jpg" without an extension, and a folder whose name ends in .jpg. The last two catch a
    // check that looks at the end of the name alone.
    MamezuFolder() {
        for (const char* name : {"a.JPG", "b.png", "d.jpeg", "e.Bmp", "f.txt", "jpg"})
            testsupport::WriteFileBytes(dir.File(QString::fromLatin1(name)), "x");
        QDir().mkpath(dir.File("c.jpg"));
        testsupport::WriteFileBytes(dir.File("c.jpg/g.jpg"), "x");
        QDir().mkpath(dir.File("empty"));
    }
    // The order in which a folder is listed is not part of the rule, so lists are compared sorted.
    QStringList Sorted(QStringList files) {
        files.sort();
        return files;
    }

    TempDir dir;
};

TEST_F(MamezuFolder, OnlyThePicturesDirectlyInAFolderAreTaken) {
    // The folder c.jpg is no picture in spite of its name, and g.jpg inside it is one level too
    // deep.
    EXPECT_EQ(Sorted(MamezuPicturesOfFolder(dir.Path())),
              (QStringList{dir.File("a.JPG"), dir.File("d.jpeg"), dir.File("e.Bmp")}));
    // A file, a missing path and an empty one give an empty list, not an error.
    EXPECT_TRUE(MamezuPicturesOfFolder(dir.File("a.JPG")).isEmpty());
    EXPECT_TRUE(MamezuPicturesOfFolder(dir.File("missing")).isEmpty());
    EXPECT_TRUE(MamezuPicturesOfFolder(QString()).isEmpty());
    // Dropped: folders in their order, files themselves not taken.
    EXPECT_EQ(MamezuPicturesOfDrop({dir.File("c.jpg"), dir.File("a.JPG"), dir.File("empty")}),
              QStringList{dir.File("c.jpg/g.jpg")});
}

TEST_F(MamezuFolder, DroppedFoldersAnswerWithTheirPicturesAndFilesAloneShowTheMessage) {
    std::vector<QStringList> answers;
    ASSERT_TRUE(ShowAddMamezuForm(&owner, [&](QObject*, bool ret, const QStringList& files) {
        EXPECT_TRUE(ret);
        answers.push_back(files);
    }));
    TAddMamezuAnyForm* dialog = ShownAddMamezuForm();
    EXPECT_TRUE(AddMamezuFormShown());
    EXPECT_TRUE(dialog->ShadowImage());
    EXPECT_EQ(dialog->PBSelectFolder->y(), owner.height() / 2 + 100);
    EXPECT_NEAR(dialog->PBSelectFolder->geometry().center().x(), owner.width() / 2, 1);
    // QRect::right() is the last pixel inside the rectangle, so width - 17 leaves a margin of 16,
    // the same as at the top.
    EXPECT_EQ(dialog->PBClose->geometry().topRight(), QPoint(owner.width() - 17, 16));

    // The drop itself is accepted, but loose files hold no folder to search. The user gets a
    // message with one button, and the dialog stays open for another try.
    EXPECT_TRUE(DropFilesOn(dialog, {dir.File("a.JPG"), dir.File("b.png")}));
    EXPECT_TRUE(answers.empty());
    ASSERT_NE(ShownConfirmDialog(), nullptr);
    EXPECT_EQ(ShownConfirmDialog()->Title(), QString::fromUtf16(u"豆図のファイルが見つかりません。"));
    EXPECT_TRUE(ShownConfirmDialog()->OneButton());
    EXPECT_EQ(ShownAddMamezuForm(), dialog);
    // The message is closed first, so that the next drop meets the dialog alone.
    Click(ShownConfirmDialog()->PBConnect);

    EXPECT_TRUE(DropFilesOn(dialog, {dir.File("c.jpg"), dir.Path()}));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first(), dir.File("c.jpg/g.jpg"));
    // One picture from c.jpg comes first, as it was dropped first, then the three lying directly
    // in the outer folder.
    EXPECT_EQ(answers[0].size(), 4);
    EXPECT_FALSE(AddMamezuFormShown());
    EXPECT_EQ(TResizeLock::LockCount(&owner), 0);
}

TEST_F(MamezuFolder, TheFolderChoiceStartsInPicturesThenWhereTheUserWentLast) {
    ScopedDialogAnswers dialogs;
    std::vector<std::pair<bool, QStringList>> answers;
    const auto callback = [&](QObject*, bool ret, const QStringList& files) { answers.emplace_back(ret, files); };
    ASSERT_TRUE(ShowAddMamezuForm(&owner, callback));
    // Read before the first click, because the folder expected at the start is worked out from it
    // and not assumed to be empty.
    const QString lastBefore = MamezuLastFolder();
    EXPECT_EQ(MamezuStartFolder(QString()), home.Path() + "/Pictures");

    // Canceled: nothing happens.
    dialogs.FolderAnswers = {QString(), dir.File("empty"), dir.Path()};
    Click(ShownAddMamezuForm()->PBSelectFolder);
    ASSERT_EQ(dialogs.Folders.size(), 1);
    EXPECT_EQ(dialogs.Folders[0].Caption, QString::fromUtf16(u"豆図のフォルダを選択してください。"));
    // Answers are used up one per click: cancel, the empty folder, the folder with pictures. The
    // first choice opens at the start folder, as nothing has been chosen in this test yet.
    EXPECT_EQ(dialogs.Folders[0].InitialDir, MamezuStartFolder(lastBefore));
    EXPECT_EQ(dialogs.Folders[0].Owner, ShownAddMamezuForm());
    EXPECT_TRUE(answers.empty());

    // A folder without pictures: the message, the dialog stays, the folder is remembered.
    Click(ShownAddMamezuForm()->PBSelectFolder);
    EXPECT_NE(ShownConfirmDialog(), nullptr);
    // The message must go before the button below it is clicked again.
    CloseConfirmDialog();
    EXPECT_EQ(MamezuLastFolder(), dir.File("empty"));
    Click(ShownAddMamezuForm()->PBSelectFolder);
    // The third choice opens where the second ended. A folder is remembered once it is chosen,
    // even if no picture was found in it.
    EXPECT_EQ(dialogs.Folders[2].InitialDir, dir.File("empty"));
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].first);
    EXPECT_EQ(Sorted(answers[0].second), (QStringList{dir.File("a.JPG"), dir.File("d.jpeg"), dir.File("e.Bmp")}));

    // The cross answers false with nothing.
    ASSERT_TRUE(ShowAddMamezuForm(&owner, callback));
    Press(ShownAddMamezuForm()->PBClose);
    EXPECT_TRUE(ShownAddMamezuForm()->BtnCloseDown());
    Release(ShownAddMamezuForm()->PBClose);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_FALSE(answers[1].first);
    EXPECT_TRUE(answers[1].second.isEmpty());
    // Closing with the cross leaves the remembered folder alone, so it is still the one of the
    // third choice.
    EXPECT_EQ(MamezuStartFolder(MamezuLastFolder()), dir.Path());
}

TEST(TextAlignRules, TagsAndBoxPictures) {
    TKokubanTextInfo info;
    InitKokubanTextInfo(info);
    // A tag is the position of a box in its row, counted from 0. The defaults are the second font
    // size, left and top.
    EXPECT_EQ(TextAlignTag(info, TTextAlignGroup::tagFontSize), 1);
    EXPECT_EQ(TextAlignTag(info, TTextAlignGroup::tagHorz), 0);
    EXPECT_EQ(TextAlignTag(info, TTextAlignGroup::tagVert), 0);
    info = WithTextAlignTag(info, TTextAlignGroup::tagFontSize, 3);
    info = WithTextAlignTag(info, TTextAlignGroup::tagVert, 2);
    // The horizontal row has the tags 0 to 2. Tag 3 leaves the value as it was, so HorzAlign stays
    // left, while the same tag is valid for the four font sizes.
    info = WithTextAlignTag(info, TTextAlignGroup::tagHorz, 3); // no such box
    EXPECT_EQ(info.FontSize, TKokubanFontSizeType::kfstBig);
    EXPECT_EQ(info.VertAlign, TKokubanVertAlign::kvalBottom);
    EXPECT_EQ(info.HorzAlign, TKokubanHorzAlign::khalLeft);

    // A picture name is made of the group, the value and ON or OFF. A tag without a box gives an
    // empty name.
    const struct {
        TTextAlignGroup group;
        int tag;
        bool on;
        const char* name;
    } names[] = {{TTextAlignGroup::tagFontSize, 0, true, "FONT_SMALL_ON"},
                 {TTextAlignGroup::tagFontSize, 3, false, "FONT_BIG_OFF"},
                 {TTextAlignGroup::tagHorz, 1, true, "HORZ_CENTER_ON"},
                 {TTextAlignGroup::tagHorz, 2, false, "HORZ_RIGHT_OFF"},
                 {TTextAlignGroup::tagVert, 2, false, "VERT_BOTTOM_OFF"},
                 {TTextAlignGroup::tagVert, 0, true, "VERT_TOP_ON"},
                 {TTextAlignGroup::tagVert, 3, true, ""}};
    for (const auto& n : names)
        EXPECT_EQ(TextAlignBoxBitmap(n.group, n.tag, n.on), QString::fromLatin1(n.name));
}

TEST_F(KokubanDialogs, TextLayoutShowsTheGivenValuesAndReportsWhatIsShown) {
    const TKokubanTextInfo given{TKokubanFontSizeType::kfstLarge, TKokubanHorzAlign::khalRight,
                                 TKokubanVertAlign::kvalBottom};
    std::vector<std::pair<bool, TKokubanTextInfo>> answers;
    const auto callback = [&](QObject*, bool ret, const TKokubanTextInfo& info) { answers.emplace_back(ret, info); };
    ASSERT_TRUE(TTextAlignDialog::ShowDialog(&owner, given, callback));
    TTextAlignDialog* dialog = TTextAlignDialog::ShownDialog();
    // One dialog at a time: the second call is refused and its empty values do not replace those
    // on show.
    EXPECT_FALSE(TTextAlignDialog::ShowDialog(&owner, {}, callback));
    EXPECT_EQ(TextAlignTag(dialog->TextAlignInfo(), TTextAlignGroup::tagFontSize), 2);

    // The boxes of the current values are drawn differently from the others.
    EXPECT_NE(PaintedBox(dialog->PBFontArray[2]), PaintedBox(dialog->PBFontArray[0]));
    EXPECT_NE(PaintedBox(dialog->PBHorzArray[2]), PaintedBox(dialog->PBHorzArray[1]));
    EXPECT_NE(PaintedBox(dialog->PBVertArray[2]), PaintedBox(dialog->PBVertArray[0]));

    // Layout: three rows 70 px apart around the centre, boxes ending 60 px
    // inside the picture's right edge with 30 px between them.
    const int cy = owner.height() / 2;
    EXPECT_NEAR(dialog->PBHorzArray[1]->geometry().center().y(), cy, 1);
    EXPECT_NEAR(dialog->PBFontArray[0]->geometry().center().y(), cy - 70, 1);
    EXPECT_NEAR(dialog->PBVertArray[0]->geometry().center().y(), cy + 70, 1);
    // A box is 32 pixels wide, so its left edge plus 32 is where the gap of 30 begins.
    for (size_t i = 0; i + 1 < dialog->PBFontArray.size(); ++i)
        EXPECT_EQ(dialog->PBFontArray[i + 1]->x() - (dialog->PBFontArray[i]->x() + 32), 30);
    for (size_t i = 0; i + 1 < dialog->PBVertArray.size(); ++i)
        EXPECT_EQ(dialog->PBVertArray[i + 1]->x() - (dialog->PBVertArray[i]->x() + 32), 30);
    // There are four font boxes but three in the other rows. The rows are lined up at the right,
    // so the last box of each has the same x.
    EXPECT_EQ(dialog->PBFontArray[3]->x(), dialog->PBHorzArray[2]->x());
    EXPECT_EQ(dialog->PBVertArray[2]->x(), dialog->PBHorzArray[2]->x());
    EXPECT_EQ(dialog->LBFontSize->x(), dialog->LBVert->x());
    // The two buttons stand 10 pixels to either side of the middle; the 1 is added because right()
    // is the last pixel inside.
    EXPECT_EQ(dialog->PBCancel->geometry().right() + 1, owner.width() / 2 - 10);
    EXPECT_EQ(dialog->PBReturn->x(), owner.width() / 2 + 10);

    Click(dialog->PBFontArray[0]);
    Click(dialog->PBHorzArray[1]);
    Press(dialog->PBCancel);
    Release(dialog->PBCancel);
    ASSERT_EQ(answers.size(), 1u);
    // Cancel reports false but still passes on the values on show, changed boxes included. A
    // caller has to look at the flag before using them.
    EXPECT_FALSE(answers[0].first);
    EXPECT_EQ(answers[0].second.FontSize, TKokubanFontSizeType::kfstSmall);
    EXPECT_EQ(answers[0].second.HorzAlign, TKokubanHorzAlign::khalCenter);
    EXPECT_EQ(answers[0].second.VertAlign, TKokubanVertAlign::kvalBottom);
    EXPECT_EQ(TTextAlignDialog::ShownDialog(), nullptr);
    EXPECT_EQ(TResizeLock::LockCount(&owner), 0);

    // Opened again with the given values, the dialog shows nothing of the clicks made before the
    // cancel. The font size is therefore large again in the second answer.
    ASSERT_TRUE(TTextAlignDialog::ShowDialog(&owner, given, callback));
    Click(TTextAlignDialog::ShownDialog()->PBVertArray[1]);
    Click(TTextAlignDialog::ShownDialog()->PBReturn);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_TRUE(answers[1].first);
    EXPECT_EQ(answers[1].second.FontSize, TKokubanFontSizeType::kfstLarge);
    EXPECT_EQ(answers[1].second.VertAlign, TKokubanVertAlign::kvalCenter);
}

TEST_F(KokubanDialogs, PdfViewerTestNeedsANamedProgramThatExists) {
    TempDir dir;
    testsupport::WriteFileBytes(dir.File("viewer"), "#!/bin/sh\n");
    // The cases are no program registered, one that exists, one whose file is gone, and a path
    // that is a folder. Being registered is not enough; it has to be an existing file.
    const struct {
        std::optional<QString> program;
        bool usable;
    } cases[] = {{std::nullopt, false}, {dir.File("viewer"), true}, {dir.File("gone"), false}, {dir.Path(), false}};
    for (const auto& c : cases) {
        ScopedFileAssociations associations;
        if (c.program)
            associations.Executables.insert(".pdf", *c.program);
        EXPECT_EQ(TNoPdfViewerForm::CheckPdfViewer(), c.usable) << c.program.value_or("none").toStdString();
        // The lookup is made once, for the extension with its dot.
        EXPECT_EQ(associations.Asked, QStringList{".pdf"});
    }
}

TEST_F(KokubanDialogs, PdfHintLinksToTheReaderPageAndCloses) {
    // Catches what would be opened, so the address can be checked and no browser starts.
    ScopedShellOpen shell;
    ASSERT_TRUE(TNoPdfViewerForm::ShowNoPdfInfo(&owner));
    EXPECT_FALSE(TNoPdfViewerForm::ShowNoPdfInfo(&owner));
    TNoPdfViewerForm* hint = TNoPdfViewerForm::ShownNoPdfInfo();
    // The texts are placed from the top of the card, which is centred in the owner, and not from
    // the top of the window.
    const int cardTop = (owner.height() - hint->PBBack->height()) / 2;
    EXPECT_EQ(hint->LB2->y(), cardTop + 64);
    EXPECT_EQ(hint->LB3->y(), cardTop + 100);
    EXPECT_EQ(hint->LBFaq->y(), cardTop + 160);
    // The link follows its label on the same line with a gap of 8 pixels, so its place depends on
    // how wide the label is.
    EXPECT_EQ(hint->LBLink->x(), hint->LBFaq->geometry().right() + 1 + 8);
    EXPECT_EQ(hint->PBClose->y(), cardTop + 240);
    for (QWidget* line : {static_cast<QWidget*>(hint->LB2), static_cast<QWidget*>(hint->LB3),
                          static_cast<QWidget*>(hint->PBClose)})
        EXPECT_LE(std::abs(line->geometry().center().x() - owner.width() / 2), 1);
    Click(hint->LBLink);
    ASSERT_EQ(shell.Opened.size(), 1);
    EXPECT_TRUE(shell.Opened[0].contains("type=adobe_acrobat_reader&T="));
    Press(hint->PBClose);
    EXPECT_TRUE(hint->BtnDown());
    Release(hint->PBClose);
    EXPECT_EQ(TNoPdfViewerForm::ShownNoPdfInfo(), nullptr);
    EXPECT_EQ(TResizeLock::LockCount(&owner), 0);
}

// Where the desktop cannot open a document or a page (no launcher, no
// browser), the user is told what did not open; where it can, nothing is said.
TEST_F(KokubanDialogs, AnOpenTheDesktopRefusesIsToldToTheUser) {
    // The smallest wizard the sender can work on: a base form, created in its constructor, whose
    // Back and Next do nothing.
    class TWizard final : public TBaseForm {
    public:
        TWizard() { FormCreate(); }

    protected:
        void BackClicked(QObject*) override {}
        void NextClicked(QObject*) override {}
    } wizard;
    wizard.resize(TBaseForm::DesignClientSize);
    wizard.show();
    TKokubanSender sender(&wizard);
    TempDir out;
    const QString pdf = out.File("黒板プレビュー_1217090000_01.pdf");
    testsupport::WriteFileBytes(pdf, "%PDF");
    // Open runs one way of opening something, from start to end, and is called twice, once refused
    // and once allowed. It therefore has to leave no dialog behind, as a second show of the same
    // one would be refused.
    struct Case {
        const char* Name;
        std::function<void()> Open;
        QString Opened; // a part of the address handed to the desktop
    } cases[] = {
        {"the made PDF", [&] { sender.OpenFile(pdf); }, QUrl::fromLocalFile(pdf).toString()},
        {"the PDF-viewer hint's link",
         [&] {
             ASSERT_TRUE(TNoPdfViewerForm::ShowNoPdfInfo(&owner));
             Click(TNoPdfViewerForm::ShownNoPdfInfo()->LBLink);
             TNoPdfViewerForm::CloseNoPdfInfo();
         },
         "type=adobe_acrobat_reader&T="},
        {"the disconnect dialog's link",
         [&] {
             ASSERT_TRUE(ShowDisConnectForm(&owner, {}));
             Click(ShownDisConnectForm()->LBLink);
             CloseDisConnectForm();
         },
         "type=faq_usbconnection&T="},
    };
    for (const Case& c : cases) {
        for (const bool refused : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (refused ? ", refused" : ", opened"));
            ScopedShellOpen shell;
            shell.Succeeds = !refused;
            ScopedDialogAnswers dialogs;
            // An answer is prepared just for the refused case, where one message is expected. When
            // the desktop opens the target, there must be none.
            if (refused)
                dialogs.MessageAnswers << TModalResult::mrOk;
            c.Open();
            ProcessEvents();
            ASSERT_EQ(shell.Opened.size(), 1);
            EXPECT_TRUE(shell.Opened[0].contains(c.Opened)) << shell.Opened[0].toStdString();
            ASSERT_EQ(dialogs.Messages.size(), refused ? 1 : 0);
            if (refused) {
                // For the PDF the message names the plain file path, although the desktop was
                // given a file: address. For the links it contains the same part of the address
                // that was handed over.
                const QString named = c.Opened.startsWith("file:") ? pdf : c.Opened;
                EXPECT_TRUE(dialogs.Messages[0].Text.contains(named)) << dialogs.Messages[0].Text.toStdString();
                EXPECT_EQ(dialogs.Messages[0].Type, TMsgDlgType::mtWarning);
            }
        }
    }
}

} // namespace
