// The blackboard grids on a bare wizard window, offscreen: boards typed and
// pasted, sent through the wizard's sending steps to a simulated tablet of
// each generation, the space shortage and its retry, a board that cannot be
// made, the PDF list; and the screenshots of the grids and the messages.

#include "ui/UnitBaseForm.h"
#include "ui/UnitConfirmDialogForm.h"
#include "ui/UnitProgressForm2.h"
#include "ui/kokuban/UnitAddMamezuForm.h"
#include "ui/kokuban/UnitCalsKokubanData.h"
#include "ui/kokuban/UnitKokubanData.h"
#include "ui/kokuban/UnitKokubanGridView.h"
#include "ui/kokuban/UnitKokubanSender.h"
#include "ui/kokuban/UnitTextAlignDialog.h"

#include "album/UnitKoujiMaster.h"
#include "kokuban_export/UnitKoujiMasterKokuban.h"
#include "kokuban_export/UnitPDFCreator.h"
#include "platform/Stream.h"

#include "ExportTestSupport.h"
#include "ScopedLog.h"
#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace uitest;
using exporttest::MiB;

constexpr int32_t Type5 = 5; // 工種, 測点, 備考
const QString Kouji = QStringLiteral("国道１２号線舗装補修工事");
const QString Inport = exporttest::Pad2Inport;
const QString Connect = QStringLiteral("tarvisol/connect");

class TWizardWindow final : public TBaseForm {
public:
    TWizardWindow() {
        FormCreate();
        resize(DesignClientSize);
        SetTitle("黒板を登録します");
        SetNeedSepalate(true);
    }

protected:
    void BackClicked(QObject*) override {}
    void NextClicked(QObject*) override {}
};

std::unique_ptr<TKokubanDataItem> Record(const QByteArray& bytes) {
    rtl::TMemoryStream stream;
    stream.WriteBuffer(bytes);
    stream.SetPosition(0);
    auto item = std::make_unique<TKokubanDataItem>();
    item->LoadFromStream(stream);
    return item;
}

class KokubanSendTest : public ::testing::Test {
protected:
    KokubanSendTest() {
        frame = new TKokubanDataFrame(&window);
        frame->setGeometry(16, 124, window.width() - 32, window.height() - 214);
        window.show();
        sender.OnSent = [this](const TKokubanSendResult& result) { results.push_back(result); };
    }
    ~KokubanSendTest() override {
        CloseAllDialogs();
        ProcessEvents();
    }

    // Answers the question that is up; false when none is.
    static bool Answer(bool yes) {
        TConfilmDialogForm* dialog = ShownConfirmDialog();
        if (!dialog)
            return false;
        dialog->CloseWithResult(yes);
        ProcessEvents();
        return true;
    }
    static QString ShownText() { return ShownConfirmDialog() ? ShownConfirmDialog()->Title() : QString(); }

    // Typed into the grid the way the editor stores a cell.
    void Type(int row, int col, const QString& text) {
        QAbstractItemModel* model = frame->Grid()->model();
        model->setData(model->index(row, col), text, Qt::EditRole);
    }
    void PasteAt(int row, int col, const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        frame->Grid()->setCurrentIndex(frame->Grid()->model()->index(row, col));
        frame->Grid()->selectionModel()->select(frame->Grid()->model()->index(row, col),
                                                QItemSelectionModel::ClearAndSelect);
        frame->Paste(TKokubanPasteMode::kpmReplace);
    }
    void FillBoards() {
        Type(0, 0, "舗装工");
        Type(0, 1, "No.12+5.0");
        Type(0, 2, "施工前\r\n路盤確認");
        dialogs.MessageAnswers << TModalResult::mrOk; // the range question
        PasteAt(1, 0, "区画線工\tNo.13\t\"施工中\n白線\"\r\n舗装工\tNo.14\t完了\r\n");
    }
    bool WaitSent(size_t count = 1) {
        return testsupport::ProcessEventsUntil([&] { return results.size() >= count && !sender.Sending(); },
                                               120000);
    }

    testsupport::IsolatedHome home;
    ScopedDialogAnswers dialogs;
    TWizardWindow window;
    TKokubanDataFrame* frame = nullptr;
    TKokubanSender sender{&window};
    std::vector<TKokubanSendResult> results;
};

// A mouse event on a widget, as the window system hands it over.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held = Qt::LeftButton) {
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}
void ClickAt(QWidget* widget, QPoint at) {
    SendMouse(widget, QEvent::MouseButtonPress, at);
    SendMouse(widget, QEvent::MouseButtonRelease, at, Qt::NoButton);
}

TEST_F(KokubanSendTest, TypedAndPastedBoardsReachASecondGenerationTablet) {
    exporttest::FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 0, 0)));
    auto tablet = exporttest::Pad2Tablet();
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    FillBoards();
    EXPECT_EQ(dialogs.Messages.size(), 1);
    ASSERT_EQ(frame->ModifiedDataCount(), 3);

    const TKokubanSendTarget target{tablet->PnpId(),        Kouji, "道路建設", 0, nullptr,
                                    TKokubanColor::kcGreen, Type5, false};
    sender.SendNormal(target, *frame);
    EXPECT_EQ(ShownText(), TKokubanSender::SendQuestion.arg(3));
    sender.SendNormal(target, *frame); // Next again while the question is up
    ASSERT_TRUE(Answer(true));
    ASSERT_TRUE(WaitSent());
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].End, TKokubanSendEnd::ksFinished);
    EXPECT_EQ(results[0].RegistCount, 3);
    EXPECT_FALSE(window.ProgressForm() && window.ProgressForm()->isVisible());
    EXPECT_TRUE(window.TryLockJob()) << "the transfer mark was released";
    window.UnlockJob();

    std::multiset<QString> remarks;
    for (const QString& name : exporttest::ImportNames(*tablet))
        if (name.endsWith(".kd")) {
            const auto record = Record(tablet->Read(Inport + "/" + name));
            remarks.insert(record->GetValue("AlbumName") + "|" + record->GetValue("locate") + "|" +
                           record->GetValue("KoujiComment"));
            EXPECT_EQ(record->CompanyName(), "道路建設");
        }
    EXPECT_EQ(remarks, (std::multiset<QString>{"舗装工|No.12+5.0|施工前\r\n路盤確認",
                                               "区画線工|No.13|施工中\r\n白線", "舗装工|No.14|完了"}));
    // Sent boards are not offered again, once the app has taken them in.
    EXPECT_EQ(frame->ModifiedDataCount(), 0);
    sender.SendNormal(target, *frame);
    EXPECT_EQ(ShownText(), TKokubanSender::ImportingMessage);
    Answer(true);
    tablet->RunUntilIdle();
    sender.SendNormal(target, *frame);
    EXPECT_EQ(ShownText(), TKokubanSender::NoBoardMessage);
}

TEST_F(KokubanSendTest, AFullTabletKeepsThePageAndTheRetrySendsTheRest) {
    exporttest::FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 10, 0)));
    auto tablet = exporttest::Pad2Tablet();
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    FillBoards();
    exporttest::SetFreeSpace(*tablet, 100 * MiB + 1);
    const TKokubanSendTarget target{tablet->PnpId(),        Kouji, {},   0, nullptr,
                                    TKokubanColor::kcGreen, Type5, false};
    sender.SendNormal(target, *frame);
    ASSERT_TRUE(Answer(true));
    ASSERT_TRUE(WaitSent());
    EXPECT_EQ(results[0].End, TKokubanSendEnd::ksStorageFull);
    EXPECT_TRUE(ShownText().startsWith("TarvisolPadの空き容量が無くなりました。"))
        << ShownText().toStdString();
    SaveScreenshot(&window, "kokuban/44-space-message");
    ASSERT_TRUE(Answer(true));
    EXPECT_EQ(frame->ModifiedDataCount(), 2);

    tablet->RunUntilIdle();
    exporttest::FreeFiller(*tablet);
    sender.SendNormal(target, *frame);
    EXPECT_EQ(ShownText(), TKokubanSender::SendQuestion.arg(2));
    ASSERT_TRUE(Answer(true));
    ASSERT_TRUE(WaitSent(2));
    EXPECT_EQ(results[1].End, TKokubanSendEnd::ksFinished);
    EXPECT_EQ(results[1].RegistCount, 2);
    tablet->RunUntilIdle();
    std::multiset<QString> taken;
    for (const standins::TabletEvent& event : tablet->Events(standins::TabletEventKind::Import))
        if (event.Name.endsWith(".kd"))
            taken.insert(Record(event.Bytes)->GetValue("locate"));
    EXPECT_EQ(taken, (std::multiset<QString>{"No.12+5.0", "No.13", "No.14"})) << "every board once";
}

TEST_F(KokubanSendTest, ABoardThatCannotBeMadeIsCountedAndTheOthersGo) {
    exporttest::FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 20, 0)));
    auto tablet = exporttest::Pad2Tablet();
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    testsupport::TempDir pictures;
    const QString picture = pictures.File("zu1.jpg");
    testsupport::WriteFileBytes(picture, "JPEG");
    Type(0, 0, "舗装工");
    frame->Model().SetMamezu(0, picture);
    Type(1, 0, "区画線工");
    exporttest::RefuseFirstSend(*tablet); // the first board's picture
    const TKokubanSendTarget target{tablet->PnpId(),        Kouji, {},   0, nullptr,
                                    TKokubanColor::kcGreen, Type5, false};
    sender.SendNormal(target, *frame);
    ASSERT_TRUE(Answer(true));
    ASSERT_TRUE(WaitSent());
    EXPECT_EQ(results[0].End, TKokubanSendEnd::ksPartly);
    EXPECT_EQ(results[0].RegistCount, 1);
    EXPECT_EQ(results[0].ErrorCount, 1);
    EXPECT_EQ(ShownText(), TKokubanSender::PartlyMessage.arg(1).arg(1));
    SaveScreenshot(&window, "kokuban/45-partly-sent");
    Answer(true);
    // The board left behind is offered again.
    EXPECT_EQ(frame->ModifiedDataCount(), 1);
}

TEST_F(KokubanSendTest, BoardsReachAThirdGenerationTablet) {
    exporttest::FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 30, 0)));
    standins::TabletDescription description =
        exporttest::Tablet(standins::TabletGeneration::Third, 2 * exporttest::GiB + MiB);
    auto tablet = std::make_unique<standins::TabletAppSimulator>(description);
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    FillBoards();
    const TKokubanSendTarget target{tablet->PnpId(),        Kouji, "道路建設", 0, nullptr,
                                    TKokubanColor::kcGreen, Type5, true};
    sender.SendNormal(target, *frame);
    ASSERT_TRUE(Answer(true));
    ASSERT_TRUE(WaitSent());
    EXPECT_EQ(results[0].End, TKokubanSendEnd::ksFinished) << results[0].ErrorMessage.toStdString();
    tablet->RunUntilIdle();
    const QStringList names = exporttest::SentNames(*tablet, Connect);
    const QStringList jsons = names.filter(QRegularExpression("^kokuban_.*\\.json$"));
    ASSERT_EQ(jsons.size(), 1) << names.join(' ').toStdString();
    const QByteArray json = tablet->Read(Connect + "/" + jsons[0]);
    EXPECT_EQ(json.count("\"type\":5"), 3);
    EXPECT_TRUE(json.contains("No.12+5.0"));
    EXPECT_TRUE(json.contains("No.14"));
}

// 工事X / 写真-大分類 / 施工状況写真 / {舗装工 / 表層工, 区画線工}
struct CalsTree {
    std::unique_ptr<TKoujiMasterItem> Root = std::make_unique<TKoujiMasterItem>(1, 0, Kouji);
    TKoujiMasterItem* Surface = nullptr;
    TKoujiMasterItem* Lines = nullptr;
    CalsTree() {
        TKoujiMasterItem* kind = Add(*Root, 2, "写真-大分類");
        TKoujiMasterItem* status = Add(*kind, 3, "施工状況写真");
        TKoujiMasterItem* paving = Add(*status, 4, "舗装工");
        Surface = Add(*paving, 5, "表層工（車道部）アスファルト舗装");
        Lines = Add(*status, 6, "区画線工");
        for (TKoujiMasterItem* node : {kind, status, paving, Surface, Lines})
            node->SetSelected(true);
    }
    static TKoujiMasterItem* Add(TKoujiMasterItem& parent, int32_t id, const char* name) {
        auto node = std::make_unique<TKoujiMasterItem>(id, parent.Id(), QString::fromUtf8(name));
        TKoujiMasterItem* raw = node.get();
        parent.AddChild(node);
        return raw;
    }
};

TEST_F(KokubanSendTest, CalsBoardsFromTheClassificationTreeReachTheTablet) {
    exporttest::FixedClock clock(QDateTime(QDate(2026, 12, 17), QTime(9, 40, 0)));
    auto tablet = exporttest::Pad2Tablet();
    CalsTree tree;
    // A board of another template type in a class is neither shown nor sent.
    auto other = std::make_unique<TKokubanDataItem>();
    other->SetKokubanType(0);
    other->SetValue("KoujiComment", "別の型");
    tree.Lines->AddData(std::make_unique<TKoujiMasterKokubanData>(std::move(other)));

    delete frame;
    frame = nullptr;
    auto cals = std::make_unique<TCalsKokubanDataFrame>(&window); // goes before the tree
    cals->setGeometry(16, 124, window.width() - 32, window.height() - 214);
    std::vector<int> progress;
    cals->SetCallback([&](QObject*, TCalsKokubanDataCallbackType, int value) { progress.push_back(value); });
    cals->SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen);
    cals->show();
    ASSERT_EQ(cals->KokubanCount(), 2);
    EXPECT_EQ(progress.back(), 100);
    cals->Model().SetCellText(1, 1, "No.3+10.0");
    cals->Model().SetCellText(1, 2, "表層工 施工状況\r\n転圧確認");
    cals->Model().InsertCopy(1);
    cals->Model().SetCellText(2, 1, "No.4");
    cals->Model().SetCellText(4, 1, "No.8 外側線");
    ProcessEvents();
    SaveScreenshot(&window, "kokuban/41-cals-grid");

    const TKokubanSendTarget target{tablet->PnpId(),        Kouji, "道路建設", 25, tree.Root.get(),
                                    TKokubanColor::kcGreen, Type5, false};
    sender.SendCals(target, *cals);
    EXPECT_EQ(ShownText(), TKokubanSender::SendQuestion.arg(3));
    ASSERT_TRUE(Answer(true));
    ASSERT_TRUE(WaitSent());
    EXPECT_EQ(results[0].End, TKokubanSendEnd::ksFinished) << results[0].ErrorMessage.toStdString();
    EXPECT_EQ(results[0].RegistCount, 3);
    EXPECT_EQ(cals->NewKokubanCount(), 0);
    QStringList sent;
    for (const QString& name : exporttest::ImportNames(*tablet))
        sent << QString::fromUtf8(tablet->Read(Inport + "/" + name));
    ASSERT_EQ(sent.size(), 3);
    const QString all = sent.join('\n');
    EXPECT_TRUE(all.contains("No.3+10.0"));
    EXPECT_TRUE(all.contains("No.4"));
    EXPECT_FALSE(all.contains(QStringLiteral("別の型")));
}

TEST_F(KokubanSendTest, CalsGridButtonsColumnSizingAndTheCursorPastTitleRows) {
    CalsTree tree;
    delete frame;
    frame = nullptr;
    // The page goes before the tree it shows.
    auto cals = std::make_unique<TCalsKokubanDataFrame>(&window);
    cals->setGeometry(16, 124, window.width() - 32, window.height() - 214);
    cals->SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen);
    cals->show();
    ProcessEvents();
    TCalsKokubanDataModel& model = cals->Model();
    TQWZDrawGrid* grid = cals->Grid();
    QWidget* viewport = grid->viewport();
    ASSERT_EQ(model.RowCount(), 4); // title, data, title, data
    const auto cell = [&](int row, int col) {
        return QRect(grid->columnViewportPosition(col), grid->rowViewportPosition(row), grid->columnWidth(col),
                     grid->rowHeight(row));
    };

    // The plus button is drawn held while pressed; let go over it, it copies the board below.
    model.SetCellText(1, 1, "No.3+10.0");
    const QPoint plus = cell(1, 0).topLeft() + TCalsKokubanDataModel::PlusRect().center();
    SendMouse(viewport, QEvent::MouseButtonPress, plus);
    ProcessEvents();
    SaveScreenshot(&window, "kokuban/44-cals-plus-held");
    SendMouse(viewport, QEvent::MouseButtonRelease, plus, Qt::NoButton);
    ASSERT_EQ(model.RowCount(), 5);
    EXPECT_EQ(model.CellText(2, 1), "No.3+10.0");
    EXPECT_EQ(model.Row(4).Index, 3);
    // Let go elsewhere, nothing happens.
    SendMouse(viewport, QEvent::MouseButtonPress, plus);
    SendMouse(viewport, QEvent::MouseButtonRelease, plus + QPoint(0, -30), Qt::NoButton);
    EXPECT_EQ(model.RowCount(), 5);
    // Minus takes the copy away; on the only row of a class it does nothing.
    ClickAt(viewport, cell(2, 0).topLeft() + TCalsKokubanDataModel::MinusRect().center());
    EXPECT_EQ(model.RowCount(), 4);
    ClickAt(viewport, cell(3, 0).topLeft() + TCalsKokubanDataModel::MinusRect().center());
    EXPECT_EQ(model.RowCount(), 4);
    EXPECT_EQ(model.KokubanCount(), 2);

    // Keys pass over the title rows; row 0 is never current.
    QAbstractItemModel* items = grid->model();
    grid->setCurrentIndex(items->index(1, 1));
    QTest::keyClick(grid, Qt::Key_Down);
    EXPECT_EQ(grid->currentIndex(), items->index(3, 1));
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(grid->currentIndex(), items->index(1, 1));
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(grid->currentIndex(), items->index(1, 1));
    QTest::keyClick(grid, Qt::Key_Left);
    EXPECT_EQ(grid->currentIndex(), items->index(1, 1)); // the fixed column holds no cell
    // A click on a title row moves on in the direction of the click.
    ClickAt(viewport, QPoint(cell(2, 2).center().x(), cell(2, 2).top() + 10));
    EXPECT_EQ(grid->currentIndex(), items->index(3, 2));

    // Sizing from the right edge of a column below its caption band: the
    // line follows the mouse and the column takes the width where it is let go.
    const QRect text = cell(1, 1);
    const QPoint edge(text.right() - 2, text.top() + 45);
    SendMouse(viewport, QEvent::MouseButtonPress, edge);
    SendMouse(viewport, QEvent::MouseMove, edge + QPoint(60, 0));
    ProcessEvents();
    SaveScreenshot(&window, "kokuban/45-cals-column-sizing");
    SendMouse(viewport, QEvent::MouseButtonRelease, edge + QPoint(60, 0), Qt::NoButton);
    EXPECT_EQ(grid->columnWidth(1), edge.x() + 60 - text.left());
    EXPECT_EQ(model.RowCount(), 4);
    // Too narrow becomes the least width.
    SendMouse(viewport, QEvent::MouseButtonPress, QPoint(cell(1, 1).right() - 2, edge.y()));
    SendMouse(viewport, QEvent::MouseButtonRelease, QPoint(cell(1, 1).left() + 10, edge.y()), Qt::NoButton);
    EXPECT_EQ(grid->columnWidth(1), TCalsKokubanDataModel::MinTextColWidth);

    // A long line widens its column when the page is laid out again.
    model.SetCellText(3, 0, QString(30, u'測'));
    cals->resize(cals->width() - 1, cals->height());
    ProcessEvents();
    EXPECT_GT(grid->columnWidth(1), TCalsKokubanDataModel::MinTextColWidth);
    EXPECT_LE(grid->columnWidth(1), TCalsKokubanDataModel::MaxWantedWidth);

    // While a cell is edited the menu's actions are the editor's own.
    grid->setCurrentIndex(items->index(1, 2));
    grid->edit(items->index(1, 2));
    TQWZInplaceEdit* editor = grid->InplaceEditor();
    ASSERT_NE(editor, nullptr);
    editor->setPlainText("No.5");
    cals->SelectAll();
    cals->Cut();
    EXPECT_EQ(editor->toPlainText(), "");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "No.5");
    cals->Undo();
    EXPECT_EQ(editor->toPlainText(), "No.5");
    cals->Paste();
    EXPECT_EQ(editor->toPlainText(), "No.5No.5");
    EXPECT_EQ(model.CellText(1, 1), "No.3+10.0"); // nothing stored until the edit ends

    // Typing past the column's limit puts the text back cut, says so and stores nothing.
    editor->setPlainText(QString(401, u'あ'));
    EXPECT_EQ(editor->toPlainText().size(), 400);
    EXPECT_EQ(ShownText(), TKokubanDataModel::LimitMessage.arg(400));
    EXPECT_TRUE(Answer(true));
    EXPECT_EQ(model.CellText(1, 1), "No.3+10.0");
}

TEST_F(KokubanSendTest, ThePdfListIsWrittenThroughTheSaveDialog) {
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    const TKokubanSendTarget target{{}, Kouji, "道路建設", 0, nullptr, TKokubanColor::kcGreen, Type5, false};
    // Nothing typed yet.
    ScopedFileAssociations viewer({{".pdf", "/bin/sh"}});
    sender.MakePdfList(target, frame, nullptr, false);
    EXPECT_EQ(ShownText(), TKokubanSender::NoPdfBoardMessage);
    Answer(true);

    FillBoards();
    testsupport::TempDir out;
    const QString path = out.File("黒板一覧.pdf");
    // An earlier list of that name is there: the overwrite question, No keeps the dialog.
    testsupport::WriteFileBytes(TPDFCreator::PdfFileName(path, 0), "old");
    dialogs.SaveAnswers << path << path;
    dialogs.MessageAnswers << TModalResult::mrNo << TModalResult::mrYes;
    sender.MakePdfList(target, frame, nullptr, false);
    ASSERT_EQ(dialogs.Saves.size(), 1);
    EXPECT_EQ(dialogs.Saves[0].Title, TKokubanSender::PdfDialogTitle);
    EXPECT_TRUE(dialogs.Saves[0].FileName.startsWith(TKokubanSender::PdfFileHead));
    EXPECT_EQ(dialogs.RefusedSaveNames, QStringList{path});
    ASSERT_TRUE(
        testsupport::ProcessEventsUntil([&] { return !sender.MakingPdf() && ShownConfirmDialog(); }, 120000));
    EXPECT_EQ(ShownText(), TKokubanSender::PdfDoneQuestion);
    ASSERT_EQ(sender.SavedPDFFileList().size(), 1);
    const QString pdf = sender.SavedPDFFileList()[0];
    EXPECT_EQ(exporttest::PdfPageCount(pdf), 1);
    // The boards are pictures on the page; their numbers and the footer are text.
    const QString text = exporttest::PdfText(pdf);
    EXPECT_TRUE(text.contains("1\n\n2\n\n3\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(TPDFCreator::FooterText)) << text.toStdString();
    EXPECT_EQ(TKokubanSender::LastPdfFolder(), out.Path());
    exporttest::KeepRender(exporttest::RenderPage(pdf, 1, 60), "kokuban-pdf-list");

    QStringList opened;
    sender.OpenFile = [&](const QString& file) {
        opened << file;
        return true;
    };
    Answer(true);
    ASSERT_TRUE(testsupport::ProcessEventsUntil([&] { return !opened.isEmpty(); }, 10000));
    EXPECT_EQ(opened, QStringList{pdf});
}

TEST(KokubanSendTexts, SpaceNeedsAreWrittenInTheirUnit) {
    struct Case {
        int64_t Bytes;
        const char* Text;
    } cases[] = {{1023, "1023バイト"},       {1024, "1.0KB"},          {1048575, "1024.0KB"},
                 {1048576, "1.0MB"},         {1073741823, "1024.0MB"}, {1073741824, "1.0GB"},
                 {3 * 1073741824LL, "3.0GB"}};
    for (const Case& c : cases)
        EXPECT_EQ(TKokubanSender::SizeText(c.Bytes), QString::fromUtf8(c.Text)) << c.Bytes;
    EXPECT_EQ(TKokubanSender::SpaceMessage(1024, true),
              "TarvisolPadの空き容量がありません。\r\n黒板を送るには（1.0KB）の空きが必要です。");
}

TEST_F(KokubanSendTest, GridScreenshotsAndItsClicks) {
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    FillBoards();
    Type(3, 1, "No.15（右側）");
    testsupport::TempDir pictures;
    const QString picture = pictures.File("豆図_横断図_No12.jpg");
    testsupport::WriteFileBytes(picture, "JPEG");
    frame->Model().SetMamezu(0, picture);
    ProcessEvents();
    EXPECT_GT(frame->Grid()->columnWidth(0), 0);
    SaveScreenshot(&window, "kokuban/40-grid");

    // A row cut off at the bottom is taken where it stands, without scrolling.
    QTableView* view = frame->Grid();
    QAbstractItemModel* items = view->model();
    const int cut = view->rowAt(view->viewport()->height() - 1);
    ASSERT_GT(cut, 0);
    const QRect cutCell = view->visualRect(items->index(cut, 1));
    ASSERT_GE(cutCell.bottom(), view->viewport()->height());
    const int scrolled = view->verticalScrollBar()->value();
    ClickAt(view->viewport(), QPoint(cutCell.center().x(), cutCell.top() + 4));
    EXPECT_EQ(view->currentIndex(), items->index(cut, 1));
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);

    // A right click on a column title stores and ends the edit and keeps the selection.
    view->setCurrentIndex(items->index(5, 1));
    view->edit(items->index(5, 1));
    ASSERT_NE(frame->Grid()->InplaceEditor(), nullptr);
    frame->Grid()->InplaceEditor()->setPlainText("No.20");
    QWidget* titles = view->horizontalHeader()->viewport();
    const QPoint title(view->horizontalHeader()->sectionViewportPosition(0) + 10, 10);
    QMouseEvent right(QEvent::MouseButtonPress, title, titles->mapToGlobal(title), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(titles, &right);
    EXPECT_EQ(frame->Grid()->InplaceEditor(), nullptr);
    EXPECT_EQ(frame->Model().Text(5, 1), "No.20");
    EXPECT_TRUE(view->selectionModel()->isSelected(items->index(5, 1)));
    frame->Model().SetText(5, 1, "");

    // Typing past the limit cuts the cell and says so.
    Type(4, 1, QString(401, u'あ'));
    EXPECT_EQ(frame->Model().Text(4, 1).size(), 400);
    EXPECT_EQ(ShownText(), TKokubanDataModel::LimitMessage.arg(400));
    SaveScreenshot(&window, "kokuban/42-limit-message");
    Answer(true);

    // The delete button of a row asks, then removes the row.
    QTableView* grid = frame->Grid();
    const QRect cell = grid->visualRect(grid->model()->index(1, frame->Model().TextColumnCount() + 1));
    dialogs.MessageAnswers << TModalResult::mrYes;
    QMouseEvent press(QEvent::MouseButtonPress, cell.center(), grid->viewport()->mapToGlobal(cell.center()),
                      Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grid->viewport(), &press);
    ASSERT_EQ(dialogs.Messages.size(), 2);
    EXPECT_EQ(dialogs.Messages.last().Text, TKokubanDataModel::DeleteQuestion);
    EXPECT_EQ(frame->Model().Text(1, 0), "舗装工");
    EXPECT_EQ(frame->Model().Text(1, 1), "No.14");

    // The remarks layout dialog over the wizard.
    ASSERT_TRUE(TTextAlignDialog::ShowDialog(&window, frame->KokubanTextInfo(), {}));
    ProcessEvents();
    SaveScreenshot(&window, "kokuban/43-remarks-layout");
    TTextAlignDialog::CloseDialog();
}

TEST_F(KokubanSendTest, TheEditingButtonsGiveThePagePicturesAndTheRemarksLayout) {
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    Type(0, 2, "施工前");
    Type(1, 2, "施工後");

    // The remarks layout chosen applies to every board handed out.
    sender.EditTextLayout(frame, nullptr);
    TTextAlignDialog* dialog = TTextAlignDialog::ShownDialog();
    ASSERT_NE(dialog, nullptr);
    Click(dialog->PBFontArray[3]);
    Click(dialog->PBHorzArray[2]);
    Click(dialog->PBVertArray[1]);
    Click(dialog->PBReturn);
    ProcessEvents();
    EXPECT_EQ(frame->KokubanTextInfo().FontSize, TKokubanFontSizeType::kfstBig);
    std::vector<TKokubanData*> boards;
    ASSERT_EQ(frame->ListupModifiedKokubanData(&boards), 2);
    for (TKokubanData* board : boards) {
        EXPECT_EQ(board->KokubanDataItem()->KokubanFontSizeType(), TKokubanFontSizeType::kfstBig);
        EXPECT_EQ(board->KokubanDataItem()->GetDataItem("KoujiComment")->ValueHAlign(),
                  TKokubanHorzAlign::khalRight);
        EXPECT_EQ(board->KokubanDataItem()->GetDataItem("KoujiComment")->ValueVAlign(),
                  TKokubanVertAlign::kvalCenter);
    }

    // The pictures of a dropped folder fill the rows without one.
    testsupport::TempDir pictures;
    for (const char* name : {"zu2.jpg", "zu1.jpg"})
        testsupport::WriteFileBytes(pictures.File(name), "JPEG");
    frame->Model().SetMamezu(0, "kept.jpg");
    sender.AddMamezu(frame, nullptr);
    ASSERT_NE(ShownAddMamezuForm(), nullptr);
    ShownAddMamezuForm()->FilesDropped({pictures.Path()});
    ProcessEvents();
    EXPECT_EQ(frame->Model().Mamezu(1), pictures.File("zu1.jpg"));
    EXPECT_EQ(frame->Model().Mamezu(2), pictures.File("zu2.jpg"));

    // Esc closes the dialog without an answer.
    sender.AddMamezu(frame, nullptr);
    EXPECT_TRUE(TKokubanSender::CloseMamezuDialogOnEscape());
    ProcessEvents();
    EXPECT_FALSE(AddMamezuFormShown());
    EXPECT_FALSE(TKokubanSender::CloseMamezuDialogOnEscape());
    EXPECT_EQ(frame->Model().Mamezu(3), "");
}

// The paste questions are answered with OK and Cancel; only OK pastes.
TEST_F(KokubanSendTest, PasteQuestionsOfferOkAndCancel) {
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    CalsTree tree;
    auto cals = std::make_unique<TCalsKokubanDataFrame>(&window); // goes before the tree
    cals->SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen);
    const QString overlong(401, u'あ');
    struct Case {
        const char* Name;
        bool Cals;
        QString Clipboard;
        QString Question;
        TModalResult Answer;
        bool Pasted;
    } cases[] = {
        {"range, OK", false, "a\tb\r\nc\td", TKokubanDataModel::UpdateQuestion, TModalResult::mrOk, true},
        {"range, Cancel", false, "a\tb\r\nc\td", TKokubanDataModel::UpdateQuestion, TModalResult::mrCancel,
         false},
        {"overflow, OK", false, overlong, TKokubanDataModel::OverflowQuestion, TModalResult::mrOk, true},
        {"overflow, Cancel", false, overlong, TKokubanDataModel::OverflowQuestion, TModalResult::mrCancel, false},
        {"CALS overflow, OK", true, overlong, TKokubanDataModel::OverflowQuestion, TModalResult::mrOk, true},
        {"CALS overflow, Cancel", true, overlong, TKokubanDataModel::OverflowQuestion, TModalResult::mrCancel,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QGuiApplication::clipboard()->setText(c.Clipboard);
        dialogs.MessageAnswers << c.Answer;
        QString before;
        QString after;
        if (c.Cals) {
            // Row 1 is the first board under its class title; column 1 its first text.
            cals->Model().SetCellText(1, 0, "");
            QTableView* grid = cals->Grid();
            grid->setCurrentIndex(grid->model()->index(1, 1));
            grid->selectionModel()->select(grid->model()->index(1, 1), QItemSelectionModel::ClearAndSelect);
            cals->Paste();
            after = cals->Model().CellText(1, 0);
        } else {
            frame->Model().SetText(2, 0, "");
            PasteAt(2, 0, c.Clipboard);
            after = frame->Model().Text(2, 0);
        }
        ASSERT_FALSE(dialogs.Messages.isEmpty());
        EXPECT_EQ(dialogs.Messages.last().Text, c.Question);
        EXPECT_EQ(dialogs.Messages.last().Buttons, TMsgDlgButtons::mbOKCancel);
        EXPECT_EQ(after != before, c.Pasted) << after.left(10).toStdString();
        dialogs.Messages.clear();
    }
}

// Building the CALS grid reports its second half too, while the row heights
// are set, and ends with finished at 100.
TEST_F(KokubanSendTest, TheCalsGridReportsItsBuildToTheEnd) {
    CalsTree tree;
    auto cals = std::make_unique<TCalsKokubanDataFrame>(&window); // goes before the tree
    std::vector<std::pair<TCalsKokubanDataCallbackType, int>> reports;
    cals->SetCallback([&](QObject*, TCalsKokubanDataCallbackType type, int value) { reports.push_back({type, value}); });
    cals->SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen);
    using T = TCalsKokubanDataCallbackType;
    ASSERT_GE(reports.size(), 3u);
    EXPECT_EQ(reports.front(), std::make_pair(T::ckdctStarted, 0));
    EXPECT_EQ(reports.back(), std::make_pair(T::ckdctFinished, 100));
    // Two classes give four rows: 50 for the rows, then 63, 75, 88, 100 as their heights are set.
    std::vector<int> interims;
    for (const auto& [type, value] : reports)
        if (type == T::ckdctInterim)
            interims.push_back(value);
    EXPECT_EQ(interims, (std::vector<int>{25, 50, 63, 75, 88, 100}));
}

// Ctrl+V in an open cell editor: a single value (as a spreadsheet copies
// one cell, with its closing line break) goes into the editor as the cell's
// text; a block of cells closes the editor and is pasted into the grid from
// that cell, as the grid's own paste does.
TEST_F(KokubanSendTest, PastingIntoAnOpenCellEditor) {
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    CalsTree tree;
    auto cals = std::make_unique<TCalsKokubanDataFrame>(&window); // goes before the tree
    cals->setGeometry(frame->geometry());
    cals->SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen);
    struct Case {
        const char* Name;
        bool Cals;
        QString Clipboard;
        QString Editor;       // the editor's text after the paste; empty: the editor is closed
        QStringList Cells;    // the cell and its right neighbour afterwards
        bool RangeQuestion;   // the normal grid asks before a block
    } cases[] = {
        {"one cell", false, "施工中\r\n", "施工中", {"施工中", ""}, false},
        {"one cell with a line break", false, "\"施工中\n路盤確認\"\r\n", "施工中\n路盤確認",
         {"施工中\n路盤確認", ""}, false},
        {"a block of cells", false, "舗装工\tNo.1\r\n区画線工\tNo.2\r\n", "", {"舗装工", "No.1"}, true},
        {"CALS: one cell", true, "No.3+10.0\r\n", "No.3+10.0", {"No.3+10.0", ""}, false},
        {"CALS: a block of cells", true, "No.4\t施工後\r\n", "", {"No.4", "施工後"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        frame->setVisible(!c.Cals);
        cals->setVisible(c.Cals);
        // Row 1 of the CALS grid is the first board under its class title;
        // its grid column 1 is the first text.
        const int row = c.Cals ? 1 : 4;
        const int col = c.Cals ? 1 : 0;
        TQWZDrawGrid* grid = c.Cals ? cals->Grid() : frame->Grid();
        const auto cell = [&](int offset) {
            return c.Cals ? cals->Model().CellText(row, col - 1 + offset) : frame->Model().Text(row, col + offset);
        };
        for (int offset : {0, 1}) {
            if (c.Cals)
                cals->Model().SetCellText(row, col - 1 + offset, "");
            else
                frame->Model().SetText(row, col + offset, "");
        }
        QGuiApplication::clipboard()->setText(c.Clipboard);
        if (c.RangeQuestion)
            dialogs.MessageAnswers << TModalResult::mrOk;
        grid->setFocus();
        grid->setCurrentIndex(grid->model()->index(row, col));
        grid->edit(grid->model()->index(row, col));
        ASSERT_NE(grid->InplaceEditor(), nullptr);
        grid->InplaceEditor()->setFocus();
        QTest::keyClick(grid->InplaceEditor(), Qt::Key_V, Qt::ControlModifier);
        ProcessEvents();
        if (c.Editor.isEmpty()) {
            EXPECT_EQ(grid->InplaceEditor(), nullptr);
        } else {
            ASSERT_NE(grid->InplaceEditor(), nullptr);
            EXPECT_EQ(grid->InplaceEditor()->toPlainText(), c.Editor);
            KokubanGridView::CloseEditor(grid);
        }
        EXPECT_EQ((QStringList{cell(0), cell(1)}), c.Cells);
        EXPECT_EQ(dialogs.Messages.size(), c.RangeQuestion ? 1 : 0);
        dialogs.Messages.clear();
    }
}

// A second-generation tablet that is connected but lacks the folder the app
// takes boards in from: the send says which folder is missing, logs it and
// keeps the page with its boards; once the folder is there, Next sends them.
TEST_F(KokubanSendTest, ATabletWithoutItsImportFolderKeepsTheBoards) {
    struct Case {
        const char* Name;
        bool Cals;
        QString Missing;
    } cases[] = {
        {"grid, no import folder", false, Inport},
        {"grid, no template folder", false, QStringLiteral("DCIM/TarvCamera/.template")},
        {"CALS, no import folder", true, Inport},
    };
    frame->SetKokubanData(Kouji, Type5, TKokubanColor::kcGreen, nullptr);
    int row = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::ScopedLog log;
        if (!c.Cals) {
            Type(row++, 1, "No.12+5.0");
            Type(row++, 1, "No.13");
        }
        results.clear();
        auto tablet = exporttest::Pad2Tablet();
        tablet->Remove(c.Missing);
        CalsTree tree;
        std::unique_ptr<TCalsKokubanDataFrame> cals;
        const TKokubanSendTarget target{tablet->PnpId(), Kouji, "道路建設", 25, tree.Root.get(),
                                        TKokubanColor::kcGreen, Type5, false};
        const auto send = [&] {
            // Counted before the answer: the export may end while the answer is taken in.
            const size_t sent = results.size() + 1;
            if (c.Cals)
                sender.SendCals(target, *cals);
            else
                sender.SendNormal(target, *frame);
            if (!Answer(true))
                return false;
            return WaitSent(sent);
        };
        if (c.Cals) {
            cals = std::make_unique<TCalsKokubanDataFrame>(&window);
            cals->SetData(tree.Root.get(), false, Type5, TKokubanColor::kcGreen);
        }
        const int boards = c.Cals ? cals->KokubanCount() : frame->ModifiedDataCount();
        ASSERT_EQ(boards, 2);

        ASSERT_TRUE(send());
        EXPECT_EQ(results.back().End, TKokubanSendEnd::ksNoImportFolder);
        EXPECT_EQ(ShownText(), TKokubanSender::NoImportFolderMessage.arg(c.Missing));
        Answer(true);
        EXPECT_TRUE(log.Entries("TKokubanSender").join('\n').contains(c.Missing + " is not found"))
            << log.Text().toStdString();
        EXPECT_EQ(c.Cals ? cals->KokubanCount() : frame->ModifiedDataCount(), boards);
        EXPECT_TRUE(window.TryLockJob()) << "the transfer mark was released";
        window.UnlockJob();

        // The app has made its folder: the same boards go.
        tablet->MakeFolder(Inport);
        ASSERT_TRUE(send());
        EXPECT_EQ(results.back().End, TKokubanSendEnd::ksFinished);
        EXPECT_EQ(results.back().RegistCount, boards);
        EXPECT_EQ(exporttest::ImportNames(*tablet).size(), boards);
        cals.reset(); // before its tree
    }
}

} // namespace
