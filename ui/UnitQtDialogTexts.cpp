#include "ui/UnitQtDialogTexts.h"

#include "Log/UnitCorvelLogFile.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QListView>
#include <QLocale>
#include <QSplitter>
#include <QTranslator>
#include <QTreeView>
#include <algorithm>

namespace {

const QString LogCategory = QStringLiteral("QtTranslations");
// The catalog of Qt's own widgets and dialogs.
const QString QtBaseCatalog = QStringLiteral("qtbase");

// The columns of the file dialog's detail list.
enum Column { NameColumn, SizeColumn, TypeColumn, DateColumn };
constexpr int CellPadding = 24; // margins and the sort mark
constexpr int MinNameWidth = 280;
constexpr int MinDialogWidth = 800;
constexpr int MinDialogHeight = 480;
constexpr int ListMargins = 64; // the scroll bar, the splitter and the dialog's margins

// The longest value each column shows, as the dialog words it.
QStringList SampleValues(Column AColumn) {
    const QLocale locale = QLocale::system();
    switch (AColumn) {
    case SizeColumn:
        return {locale.formattedDataSize(qint64(999) * 1024 * 1024 * 1024 + 1000 * 1024 * 1024)};
    case TypeColumn:
        return {QStringLiteral("フォルダー"), QStringLiteral("jpeg ファイル"), QStringLiteral("Folder"),
                QStringLiteral("jpeg File")};
    case DateColumn:
        return {locale.toString(QDateTime(QDate(2026, 12, 28), QTime(23, 58)), QLocale::ShortFormat)};
    default:
        return {};
    }
}

// The kinds in the type column of the file dialogs. Qt asks for them under a
// context that the installed catalog does not hold, so they stayed English.
class TFileKindWords : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* AContext, const char* ASource, const char*, int) const override {
        static const struct {
            const char* Source;
            const char* Japanese;
        } words[] = {{"Drive", "ドライブ"},
                     {"Folder", "フォルダー"},
                     {"Shortcut", "ショートカット"},
                     {"Unknown", "不明"}};
        if (qstrcmp(AContext, "QAbstractFileIconProvider") == 0)
            for (const auto& word : words)
                if (qstrcmp(ASource, word.Source) == 0)
                    return QString::fromUtf8(word.Japanese);
        return {};
    }
};

} // namespace

bool InstallQtTranslations(QCoreApplication& AApp) {
    AApp.installTranslator(new TFileKindWords(&AApp));
    auto* translator = new QTranslator(&AApp);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    if (!translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QtBaseCatalog, QStringLiteral("_"),
                          folder)) {
        delete translator;
        AddLog(LogCategory, QStringLiteral("Qt's Japanese translations are not in %1.").arg(folder));
        return false;
    }
    AApp.installTranslator(translator);
    return true;
}

void FitFileDialogColumns(QFileDialog& ADialog) {
    auto* view = ADialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!view || !view->header())
        return;
    QHeaderView* header = view->header();
    const QFontMetrics metrics(view->font());
    int others = 0;
    for (const Column column : {SizeColumn, TypeColumn, DateColumn}) {
        int width = std::max(header->sectionSize(column), header->sectionSizeHint(column));
        for (const QString& value : SampleValues(column))
            width = std::max(width, metrics.horizontalAdvance(value) + CellPadding);
        header->resizeSection(column, width);
        others += width;
    }
    const int nameWidth =
        std::max({MinNameWidth, header->sectionSize(NameColumn), header->sectionSizeHint(NameColumn)});
    header->resizeSection(NameColumn, nameWidth);
    // The places beside the list show their names whole, and the dialog
    // grows so the list shows every column.
    auto* places = ADialog.findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = ADialog.findChild<QSplitter*>(QStringLiteral("splitter"));
    int placesWidth = 0;
    if (places)
        placesWidth =
            std::max(places->width(), static_cast<QAbstractItemView*>(places)->sizeHintForColumn(0) +
                                          places->frameWidth() * 2 + CellPadding);
    const int listWidth = nameWidth + others + view->frameWidth() * 2 + ListMargins;
    const int width = std::max({ADialog.width(), MinDialogWidth, placesWidth + listWidth});
    ADialog.resize(width, std::max(ADialog.height(), MinDialogHeight));
    if (splitter && places && splitter->count() == 2)
        splitter->setSizes({placesWidth, width - placesWidth});
}
