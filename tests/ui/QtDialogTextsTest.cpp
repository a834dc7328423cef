// Qt's own file and folder dialogs, opened as the program opens them, speak
// Japanese like the rest of the program and show their column titles and
// values whole.

#include "ui/UnitQtDialogTexts.h"
#include "ui/UnitStandardDialogs.h"

#include "TestSupport.h"
#include "UiTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QListView>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Qt's translations for one test; the program's body installs them for the run.
class ScopedQtTranslations {
public:
    ScopedQtTranslations() { Loaded = InstallQtTranslations(*QCoreApplication::instance()); }
    ~ScopedQtTranslations() {
        for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
    }
    bool Loaded = false;
};

bool HasJapanese(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x3000; });
}

// What the test saw of the dialog that was up.
struct SeenDialog {
    QString Title;
    QStringList ColumnTitles;
    QStringList CutColumns; // titles or values wider than their column
    QStringList Buttons;
    QString FolderType; // the type column of the folder "写真"
    QStringList FileTypes; // the kinds of files to show
};

// Runs AOpen, which shows a dialog modally; once the dialog lists the
// folder's entries it is looked at, shot and cancelled.
SeenDialog LookAtDialog(const std::function<void()>& AOpen, const QString& AShot) {
    SeenDialog seen;
    bool done = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        auto* view = dialog ? dialog->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
        if (done || !view || !view->model() || view->model()->rowCount(view->rootIndex()) == 0)
            return;
        done = true;
        seen.Title = dialog->windowTitle();
        QHeaderView* header = view->header();
        for (int column = 0; column < header->count(); ++column) {
            const QString title = view->model()->headerData(column, Qt::Horizontal).toString();
            seen.ColumnTitles << title;
            const bool titleCut = header->sectionSize(column) < header->sectionSizeHint(column);
            // Names may be long; the other columns show their values whole.
            const bool valueCut =
                column > 0 && header->sectionSize(column) <
                                  static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column);
            if (titleCut || valueCut)
                seen.CutColumns << title;
        }
        // Every column is in sight without scrolling.
        if (header->length() > view->viewport()->width())
            seen.CutColumns << QStringLiteral("the list scrolls");
        // The places beside the list show their names whole.
        auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
        if (places &&
            places->viewport()->width() < static_cast<QAbstractItemView*>(places)->sizeHintForColumn(0))
            seen.CutColumns << QStringLiteral("places");
        if (auto* kinds = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
            for (int item = 0; item < kinds->count(); ++item)
                seen.FileTypes << kinds->itemText(item);
        for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
            if (view->model()->index(row, 0, view->rootIndex()).data().toString() == QStringLiteral("写真"))
                seen.FolderType = view->model()->index(row, 2, view->rootIndex()).data().toString();
        for (QPushButton* button : dialog->findChild<QDialogButtonBox*>()->findChildren<QPushButton*>())
            seen.Buttons << button->text();
        uitest::SaveScreenshot(dialog, AShot);
        dialog->reject();
    });
    poll.start();
    // A dialog that never lists its folder is closed all the same.
    QTimer::singleShot(60000, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); dialog && !done)
            dialog->reject();
    });
    AOpen();
    EXPECT_TRUE(done);
    return seen;
}

TEST(QtDialogTexts, FileAndFolderDialogsSpeakJapaneseWithWholeColumns) {
    ScopedQtTranslations translations;
    ASSERT_TRUE(translations.Loaded);
    testsupport::TempDir folder;
    testsupport::WriteFileBytes(folder.File("図面_第1工区_平面図.pdf"), QByteArray(150000, 'p'));
    testsupport::WriteFileBytes(folder.File("豆図.jpg"), QByteArray(2000, 'j'));
    QDir().mkpath(folder.File("写真"));

    struct Case {
        const char* Name;
        QString Title;
        std::function<void()> Open;
        QStringList FileTypes; // as the caller words them
    };
    const Case cases[] = {
        {"open",
         QStringLiteral("図面を開く"),
         [&] {
             OpenFileDialog({nullptr,
                             QStringLiteral("図面を開く"),
                             QStringLiteral("図面 (*.pdf;*.jpg)|*.pdf;*.jpg|PDFファイル (*.pdf)|*.pdf"),
                             folder.Path(),
                             {}});
         },
         {QStringLiteral("図面 (*.pdf;*.jpg)"), QStringLiteral("PDFファイル (*.pdf)")}},
        {"save",
         QStringLiteral("保存"),
         [&] {
             TSaveFileRequest request;
             request.Title = QStringLiteral("保存");
             request.InitialDir = folder.Path();
             request.FileName = QStringLiteral("一覧.pdf");
             request.Filter = QStringLiteral("PDFファイル|*.pdf|全てのファイル|*.*");
             SaveFileDialog(request);
         },
         {QStringLiteral("PDFファイル"), QStringLiteral("全てのファイル")}},
        {"folder",
         QStringLiteral("フォルダを選択"),
         [&] { SelectFolderDialog(nullptr, QStringLiteral("フォルダを選択"), folder.Path()); },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const SeenDialog seen = LookAtDialog(c.Open, QStringLiteral("dialogs/%1").arg(c.Name));
        EXPECT_EQ(seen.Title, c.Title);
        ASSERT_EQ(seen.ColumnTitles.size(), 4);
        for (const QString& title : seen.ColumnTitles)
            EXPECT_TRUE(HasJapanese(title)) << title.toStdString();
        EXPECT_TRUE(seen.CutColumns.isEmpty()) << seen.CutColumns.join(", ").toStdString();
        EXPECT_EQ(seen.FolderType, QStringLiteral("フォルダー"));
        if (!c.FileTypes.isEmpty())
            EXPECT_EQ(seen.FileTypes, c.FileTypes);
        EXPECT_TRUE(std::any_of(seen.Buttons.begin(), seen.Buttons.end(), HasJapanese))
            << seen.Buttons.join(", ").toStdString();
    }
}

} // namespace
