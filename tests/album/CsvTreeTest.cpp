// The classification tree as a CSV file: the export's bytes and samples, the
// import's checks and error kinds, and the round trip. The album install in use
// carries its masters as real Access files.

#include "album/UnitCsvTree.h"
#include "album/UnitOstrabelApplications.h"

#include "ClassificationMasters.h"
#include "ScopedLog.h"
#include "TestSupport.h"
#include "platform/CodePage.h"
#include "standins/OstrabelInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using Importer = TCsvTreeImporter;
using Exporter = TCsvTreeExporter;

constexpr int32_t Kokudo = 25; // a public civil standard, kubun group 3
constexpr int32_t Eizen = 28;  // building works
const QStringList KubunNames{"着手前及び完成写真", "施工状況写真", "安全管理写真"};

// Names of the tree without ids: "name(child, child)".
QString Describe(const TKoujiMasterItem* node) {
    // A missing tree reads "none", which keeps it apart from a root that has an empty name and no
    // children; that one gives an empty string.
    if (!node)
        return QStringLiteral("none");
    QStringList parts;
    for (const TKoujiMasterItem* child : node->ListupChilds())
        parts << Describe(child);
    // A node with an empty name leaves just its brackets. "工事((道路土工))" is 工事, then a level without
    // a name, then 道路土工, so the expected strings below can be checked by counting brackets.
    return parts.isEmpty() ? node->Name() : node->Name() + u'(' + parts.join(QStringLiteral(", ")) + u')';
}

// A kouji tree from paths of names below the root, children in the order given.
std::unique_ptr<TKoujiMasterItem> Tree(const QString& rootName, const QList<QStringList>& paths) {
    // Ids are given out in the order the nodes are first named, starting at 2 below the root. The
    // paths {工事, a} and {工事, b} make 工事 2, a 3 and b 4, so id order and the order given are the
    // same.
    auto root = std::make_unique<TKoujiMasterItem>(1, 0, rootName);
    int32_t nextId = 2;
    for (const QStringList& path : paths) {
        TKoujiMasterItem* node = root.get();
        for (const QString& name : path) {
            TKoujiMasterItem* found = nullptr;
            for (TKoujiMasterItem* child : node->ListupChilds())
                if (child->Name() == name)
                    found = child;
            // A name already below this node is used again, which lets paths share their upper
            // levels. The raw pointer is taken before AddChild is handed the unique_ptr, since
            // that pointer may be empty afterwards.
            if (!found) {
                auto child = std::make_unique<TKoujiMasterItem>(nextId++, node->Id(), name);
                found = child.get();
                node->AddChild(child);
            }
            node = found;
        }
    }
    return root;
}

// The last line ends in CR LF like the others, as the exported file does, so the result can be
// compared with a whole file byte by byte.
QByteArray Cp932Lines(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines)
        bytes += UnicodeToAnsi(line) + "\r\n";
    return bytes;
}

// The first line of a file numbers the levels and the second names them. A civil kouji has six
// levels and a building-works kouji three.
const QString CivilHeader = R"("第1階層","第2階層","第3階層","第4階層","第5階層","第6階層")";
const QString CivilTitles = R"("写真-大分類","写真区分","工種","種別","細別","写真タイトル")";
const QString EizenHeader = R"("第1階層","第2階層","第3階層")";
const QString EizenTitles = R"("工事種目","施工状況","詳細")";

// An album install in use whose folder holds the masters, and a log to read.
class CsvTree : public ::testing::Test {
protected:
    void SetUp() override {
        // The install is put on disk before Initialize, so that it is there when the applications
        // are looked up. The assertion then stops a test early if no install came into use.
        install = std::make_unique<standins::TOstrabelInstall>(home.Path() + "/Ostrabel");
        OstrabelApplications().Initialize();
        ASSERT_TRUE(OstrabelApplications().UseItem());
        folder = install->Folder();
        // The rows are stored as 20, 10, 30 while KubunNames runs 10, 20, 30, so the tests see
        // whether the order comes from code3. The row of group 1 must not turn up for a standard
        // of group 3.
        masters::WriteKubunMaster(
            folder,
            {{3, 20, KubunNames[1]}, {3, 10, KubunNames[0]}, {3, 30, KubunNames[2]}, {1, 10, "農水の区分"}});
        // Kind 300 has another type1 than kind 100, and its folder row stands among the others. A
        // sample for Kokudo has to leave it out, which leaves five koushu lines.
        masters::WriteKoushuMaster(folder, {{0, 0, 100}, {3, 0, 300}},
                                   {{100, "道路改良", "道路土工", "掘削工"},
                                    {100, "道路改良", "道路土工", "盛土工"},
                                    {300, "農地", "整地", "均平"},
                                    {100, "道路改良", "法面工", "植生工"},
                                    {100, "舗装", "舗装工", "表層工"},
                                    {100, "橋梁", "下部工", "橋台工"}});
    }
    void TearDown() override { OstrabelApplications().Finalize(); }

    QString LogText() const { return runLog.Text(); }
    QString File(const QString& name) const { return home.Path() + "/" + name; }

    // Runs the export on this thread; the reports in order.
    QList<Exporter::TCallbackType> Export(Exporter& exporter, const TKoujiMasterItem* root, int32_t kijun,
                                          const QString& path) {
        // The callback refers to this local list, so it is good for this one run. Whoever runs the
        // same exporter again must set a callback first, as a further call of Export does.
        QList<Exporter::TCallbackType> reports;
        exporter.SetKoujiMasterRoot(root);
        exporter.SetCalsReferenceNumber(kijun);
        exporter.SetCSVFilePath(path);
        exporter.SetCallback([&](QObject*, Exporter::TCallbackType type, int) { reports << type; });
        exporter.Execute();
        return reports;
    }

    // Imports the file on this thread; whether it completed.
    bool Import(Importer& importer, const QString& path, int32_t kijun, bool select = true) {
        // The value starts as something other than completed, so a run that reports nothing counts
        // as not completed. Later reports overwrite it and the last one decides.
        Importer::TCallbackType last = Importer::TCallbackType::cictStarted;
        importer.SetKoujiName("国道1号");
        importer.SetCalsReferenceNumber(kijun);
        importer.SetInitialSelect(select);
        importer.SetCSVFilePath(path);
        importer.SetCallback([&](QObject*, Importer::TCallbackType type, int) { last = type; });
        importer.Execute();
        return last == Importer::TCallbackType::cictCompleted;
    }

    // Members are destroyed in reverse order, so the install goes before the home folder it lies
    // in. Keep home declared ahead of the install.
    testsupport::IsolatedHome home;
    std::unique_ptr<standins::TOstrabelInstall> install;
    QString folder;
    testsupport::ScopedLog runLog;
};

// --- export ------------------------------------------------------------------

TEST_F(CsvTree, ExportWritesEveryLeafInCp932) {
    // Leaves at depths 4 and 2, children in id order, a quote inside a name.
    auto root = std::make_unique<TKoujiMasterItem>(1, 0, "国道1号");
    auto river = std::make_unique<TKoujiMasterItem>(2, 1, "河川");
    // This node is added before 施工状況 but has the higher id, 5 against 3, so the expected file
    // lists the 施工状況 branch first.
    auto before = std::make_unique<TKoujiMasterItem>(5, 2, "着手前");
    auto progress = std::make_unique<TKoujiMasterItem>(3, 2, "施工状況");
    auto bank = std::make_unique<TKoujiMasterItem>(4, 3, "築堤");
    auto fill = std::make_unique<TKoujiMasterItem>(6, 4, "盛\"土\"");
    // The raw pointers are kept because the unique_ptrs are handed over to the parents below,
    // while the parents are still needed to take their own children.
    TKoujiMasterItem *riverRaw = river.get(), *progressRaw = progress.get(), *bankRaw = bank.get();
    ASSERT_TRUE(root->AddChild(river) && riverRaw->AddChild(before) && riverRaw->AddChild(progress) &&
                progressRaw->AddChild(bank) && bankRaw->AddChild(fill));

    // The literals are broken after a byte such as \xe6 when a hex digit follows: a hex escape
    // takes in as many hex digits as it can, so "\xe6" and "1" in one piece would be read as one
    // number. A quote inside a name is doubled, and the shorter leaf has two cells with no empty
    // ones added up to level six.
    const QByteArray expected =
        // "第1階層","第2階層","第3階層","第4階層","第5階層","第6階層"
        "\"\x91\xe6"
        "1\x8aK\x91w\",\"\x91\xe6"
        "2\x8aK\x91w\",\"\x91\xe6"
        "3\x8aK\x91w\",\"\x91\xe6"
        "4\x8aK\x91w\",\"\x91\xe6"
        "5\x8aK\x91w\",\"\x91\xe6"
        "6\x8aK\x91w\"\r\n"
        // "写真-大分類","写真区分","工種","種別","細別","写真タイトル"
        "\"\x8e\xca\x90^-\x91\xe5\x95\xaa\x97\xde\",\"\x8e\xca\x90^\x8b\xe6\x95\xaa\",\"\x8dH\x8e\xed\","
        "\"\x8e\xed"
        "\x95\xca\",\"\x8d\xd7\x95\xca\",\"\x8e\xca\x90^\x83^\x83"
        "C\x83g\x83\x8b\"\r\n"
        // "河川","施工状況","築堤","盛""土"""
        "\"\x89\xcd\x90\xec\",\"\x8e{\x8dH\x8f\xf3\x8b\xb5\",\"\x92z\x92\xe7\",\"\x90\xb7\"\"\x93y\"\"\"\r\n"
        // "河川","着手前"
        "\"\x89\xcd\x90\xec\",\"\x92\x85\x8e\xe8\x91O\"\r\n";
    Exporter exporter;
    using T = Exporter::TCallbackType;
    // The two leaves bring a single interim report between the start and the end.
    EXPECT_EQ(Export(exporter, root.get(), Kokudo, File("tree.csv")),
              (QList<T>{T::cectStarted, T::cectInterim, T::cectCompleted}));
    EXPECT_EQ(ReadFileBytes(File("tree.csv")), expected);

    // A building-works kouji has three levels.
    const auto eizen = Tree("営繕", {{"建築", "躯体", "配筋"}});
    Exporter eizenExporter;
    Export(eizenExporter, eizen.get(), Eizen, File("eizen.csv"));
    EXPECT_EQ(ReadFileBytes(File("eizen.csv")),
              QByteArray(
                  // "第1階層","第2階層","第3階層"
                  "\"\x91\xe6"
                  "1\x8aK\x91w\",\"\x91\xe6"
                  "2\x8aK\x91w\",\"\x91\xe6"
                  "3\x8aK\x91w\"\r\n"
                  // "工事種目","施工状況","詳細"
                  "\"\x8dH\x8e\x96\x8e\xed\x96\xda\",\"\x8e{\x8dH\x8f\xf3\x8b\xb5\",\"\x8f\xda\x8d\xd7\"\r\n"
                  // "建築","躯体","配筋"
                  "\"\x8c\x9a\x92z\",\"\x8b\xeb\x91\xcc\",\"\x94z\x8b\xd8\"\r\n"));
}

TEST_F(CsvTree, ExportSamplesFromTheMasters) {
    // Three kubun names and five koushu lines of the standard: the first ten of fifteen.
    Exporter civil;
    // A root without children counts as no tree, so the export writes a sample from the masters
    // instead. A null root, used further down, leads to the same.
    const auto bare = std::make_unique<TKoujiMasterItem>(1, 0, "国道1号");
    QList<int> progress;
    // The callback is set here and not through the Export helper because the percentages are
    // needed, which the helper drops.
    civil.SetCallback([&](QObject*, Exporter::TCallbackType, int percent) { progress << percent; });
    civil.SetKoujiMasterRoot(bare.get());
    civil.SetCalsReferenceNumber(Kokudo);
    civil.SetCSVFilePath(File("sample.csv"));
    civil.Execute();
    QStringList lines{CivilHeader, CivilTitles};
    // Two kubun names with five koushu lines each fill the ten lines, so the third kubun, 安全管理写真,
    // does not appear. The kubun is the outer loop: its name changes after five lines.
    for (const QString& kubun : KubunNames.mid(0, 2))
        for (const QString& koushu : {R"("道路改良","道路土工","掘削工")",
                                      R"("道路改良","道路土工","盛土工")", R"("道路改良","法面工","植生工")",
                                      R"("舗装","舗装工","表層工")", R"("橋梁","下部工","橋台工")"})
            lines << R"("工事",")" + kubun + "\"," + koushu;
    EXPECT_EQ(ReadFileBytes(File("sample.csv")), Cp932Lines(lines));
    // The progress walks all fifteen combinations.
    EXPECT_EQ(progress.last(), 100);
    EXPECT_TRUE(progress.contains(93)); // 14 of 15

    // The same sample when the master keeps its koushu folders as a saved query.
    masters::WriteKoushuMaster(folder, {{0, 0, 100}, {3, 0, 300}},
                               {{100, "道路改良", "道路土工", "掘削工"},
                                {100, "道路改良", "道路土工", "盛土工"},
                                {300, "農地", "整地", "均平"},
                                {100, "道路改良", "法面工", "植生工"},
                                {100, "舗装", "舗装工", "表層工"},
                                {100, "橋梁", "下部工", "橋台工"}},
                               true);
    Exporter fromQuery;
    using T = Exporter::TCallbackType;
    // The query form has replaced the plain table in the same file, with its rows stored
    // backwards. Equal output therefore needs the query's condition, order and column names to be
    // applied.
    EXPECT_EQ(Export(fromQuery, bare.get(), Kokudo, File("query.csv")).last(), T::cectCompleted);
    EXPECT_EQ(ReadFileBytes(File("query.csv")), Cp932Lines(lines));

    // Building works: the first ten leaves of the install's building-works master.
    QList<masters::TTreeRow> rows{{1, 0, "営繕"}};
    // Ids 2 to 13 make twelve leaves below the root, two more than a sample takes.
    for (int id = 2; id <= 13; ++id)
        rows << masters::TTreeRow{id, 1, QStringLiteral("工事種目%1").arg(id)};
    masters::WriteEizenMaster(folder, rows);
    Exporter eizen;
    Export(eizen, nullptr, Eizen, File("eizen.csv"));
    lines = QStringList{EizenHeader, EizenTitles};
    // Ids 2 to 11 are the ten lines expected. The leaves are directly below the root, so a line
    // has one cell though the header names three levels.
    for (int id = 2; id <= 11; ++id)
        lines << QStringLiteral("\"工事種目%1\"").arg(id);
    EXPECT_EQ(ReadFileBytes(File("eizen.csv")), Cp932Lines(lines));

    // A master without a leaf writes nothing, and the file there stays.
    masters::WriteEizenMaster(folder, {{1, 0, "営繕"}});
    WriteFileBytes(File("kept.csv"), "before");
    Exporter empty;
    // Having nothing to write counts as completed, not as a failure, and the existing file is not
    // emptied.
    EXPECT_EQ(Export(empty, nullptr, Eizen, File("kept.csv")).last(), T::cectCompleted);
    EXPECT_EQ(ReadFileBytes(File("kept.csv")), "before");
}

TEST_F(CsvTree, ExportFailuresKeepThePreviousFile) {
    using T = Exporter::TCallbackType;
    WriteFileBytes(File("kept.csv"), "the user's file");
    struct Case {
        const char* what;
        std::function<std::unique_ptr<TKoujiMasterItem>()> tree;
        int32_t kijun;
        QString failedMessage; // empty: no failure expected
    };
    // Each case shows the record in its message as it would stand in the file, with quotes and
    // commas. The full-width Ａ is part of CP932, so é alone is reported, and a character made of
    // two code units is reported as one code point. The last case returns a null tree, which asks
    // for a sample.
    const Case cases[] = {
        // CP932 has no "é": written as "?" the name would change on the way back.
        {"a name the code page cannot hold",
         [] {
             return Tree("国道", {{"工事", "Café Ａ"}, {"工事", "x"}});
         },
         Kokudo,
         "EInnerError raised : \"é\" (U+00E9) cannot be written in the code page of the CSV "
         "file.(\"工事\",\"Café Ａ\")"},
        {"a character beyond the basic plane", [] { return Tree("国道", {{"\U00020BB7野家"}}); }, Kokudo,
         "EInnerError raised : \"\U00020BB7\" (U+20BB7) cannot be written in the code page of the CSV "
         "file.(\"\U00020BB7野家\")"},
        {"a sample of the general standard has no koushu", [] { return nullptr; }, 9,
         "EInnerError raised : not support Ostrabel Kijun Type.(1)"},
    };
    // The cases share one target file and one log. The file must be unchanged after each of them,
    // and the messages have to differ, because an entry left by an earlier case would also satisfy
    // the log check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto tree = c.tree();
        Exporter exporter;
        EXPECT_EQ(Export(exporter, tree.get(), c.kijun, File("kept.csv")).last(), T::cectFailed);
        EXPECT_EQ(exporter.FailedMessage().toStdString(), c.failedMessage.toStdString());
        EXPECT_EQ(ReadFileBytes(File("kept.csv")), "the user's file");
        EXPECT_TRUE(
            LogText().contains("TCsvTreeExporter\tTCsvTreeExporter failed. (" + c.failedMessage + ")"))
            << LogText().toStdString();
    }
    // The file cannot be made: its folder is missing.
    const auto tree = Tree("国道", {{"工事"}});
    Exporter exporter;
    EXPECT_EQ(Export(exporter, tree.get(), Kokudo, File("missing/tree.csv")).last(), T::cectFailed);
    // Only the start is compared, as it carries the error kind; the text after it is left open.
    EXPECT_TRUE(exporter.FailedMessage().startsWith("EFCreateError raised : "))
        << exporter.FailedMessage().toStdString();
    // No album install in use: no sample.
    OstrabelApplications().SetUseItem(nullptr);
    Exporter noInstall;
    EXPECT_EQ(Export(noInstall, nullptr, Kokudo, File("kept.csv")).last(), T::cectFailed);
    EXPECT_EQ(noInstall.FailedMessage(), "EInnerError raised : no album program in use.");
    EXPECT_EQ(ReadFileBytes(File("kept.csv")), "the user's file");
}

TEST_F(CsvTree, StoppedExportInTheBackgroundKeepsThePreviousFile) {
    using T = Exporter::TCallbackType;
    QList<QStringList> paths;
    // With 200 leaves two lines make one percent, so the progress passes through each whole
    // percent and the stop at 30 falls at a known point.
    for (int i = 0; i < 200; ++i)
        paths << QStringList{"工事", QStringLiteral("区分%1").arg(i)};
    const auto tree = Tree("国道", paths);
    WriteFileBytes(File("kept.csv"), "the user's file");
    Exporter exporter;
    exporter.SetKoujiMasterRoot(tree.get());
    exporter.SetCalsReferenceNumber(Kokudo);
    exporter.SetCSVFilePath(File("kept.csv"));
    QList<T> reports;
    exporter.SetCallback([&](QObject* sender, T type, int percent) {
        EXPECT_EQ(sender, &exporter);
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        reports << type;
        // Terminate is called from inside the callback, on the UI thread, while the export runs on
        // its own thread.
        if (type == T::cectInterim && percent >= 30)
            exporter.Terminate();
    });
    ASSERT_TRUE(testsupport::RunToEnd(exporter));
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.first(), T::cectStarted);
    EXPECT_EQ(reports.last(), T::cectAborted);
    // Reports for 1 to 30 percent make 30. A higher count would mean that a percentage came twice
    // or that the export went on reporting after the stop.
    EXPECT_EQ(reports.count(T::cectInterim), 30);
    EXPECT_EQ(ReadFileBytes(File("kept.csv")), "the user's file");
    // An aborted run must also leave no helper file behind whose name begins with that of the
    // target.
    EXPECT_FALSE(QDir(home.Path()).entryList(QDir::Files).join(',').contains("kept.csv."));
}

// --- import ------------------------------------------------------------------

TEST_F(CsvTree, ImportBuildsTheTreeOfTheFile) {
    struct Case {
        const char* what;
        int32_t kijun;
        QStringList lines;
        QString tree;
        int importedLines;
    };
    // A column is used if its number in the first line and its title in the second belong
    // together. In the case with 工種 at level 2 and 写真区分 at level 3 both drop out, so four
    // empty-named levels lie between 工事 and 題. Trailing empty cells, as after 幹線, add no level.
    const Case cases[] = {
        {"rows merge by name, in the file's order",
         Kokudo,
         {CivilHeader, CivilTitles, R"("工事","施工状況写真","道路土工","掘削工")", "",
          R"("工事","施工状況写真","道路土工","盛土工")", R"("工事","着手前及び完成写真")"},
         "国道1号(工事(施工状況写真(道路土工(掘削工, 盛土工)), 着手前及び完成写真))",
         3},
        {"levels below the last classification stay, empty-named",
         Kokudo,
         {CivilHeader, CivilTitles, R"("工事","施工状況写真",,,,"完成全景")"},
         "国道1号(工事(施工状況写真((((完成全景))))))",
         1},
        {"an empty kubun is a level of its own",
         Kokudo,
         {CivilHeader, CivilTitles, R"("工事",,"道路土工")"},
         "国道1号(工事((道路土工)))",
         1},
        {"a record without a cell gives no path",
         Kokudo,
         {CivilHeader, CivilTitles, ",,,,,", R"("工事")"},
         "国道1号(工事)",
         1},
        {"line breaks and tabs leave classifications, not photo titles",
         Kokudo,
         {CivilHeader, CivilTitles, "\"工\r\n事\",\"施工状況写真\",,,,\"題\r\n名\t\""},
         "国道1号(工事(施工状況写真((((題\r\n名\t))))))",
         1},
        {"a full-width level number, and headers without 第",
         Kokudo,
         {R"("第１階層","2階層","第３階層")", R"("写真-大分類","写真区分","工種")",
          R"("工事","安全管理写真","柵")"},
         "国道1号(工事(安全管理写真(柵)))",
         1},
        {"titles at another level are ignored",
         Kokudo,
         {CivilHeader, R"("写真-大分類","工種","写真区分","種別","細別","写真タイトル")",
          R"("工事","どれでも","何でも",,,"題")"},
         "国道1号(工事(((((題))))))",
         1},
        {"a second column of one type is not used",
         Kokudo,
         {R"("第1階層","第1階層","第2階層")", R"("写真-大分類","写真-大分類","写真区分")",
          R"("工事","別の工事","施工状況写真")"},
         "国道1号(工事(施工状況写真))",
         1},
        {"building works: three levels and several roots",
         Eizen,
         {EizenHeader, EizenTitles, R"("建築","躯体","配筋")", R"("電気","幹線",)",
          R"("建築","躯体","型枠")"},
         "国道1号(建築(躯体(配筋, 型枠)), 電気(幹線))",
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(File("in.csv"), Cp932Lines(c.lines));
        Importer importer;
        ASSERT_TRUE(Import(importer, File("in.csv"), c.kijun)) << importer.FailedMessage().toStdString();
        // The root's name is not in the file; it is the kouji name that the Import helper sets.
        EXPECT_EQ(Describe(importer.KoujiMasterRoot()).toStdString(), c.tree.toStdString());
        // Header lines, blank lines and records of empty cells are not counted. The first case has
        // four lines below its headers, one of them blank, and counts 3.
        EXPECT_EQ(importer.ImportedCsvLineCount(), c.importedLines);
    }
}

TEST_F(CsvTree, ImportedNodesCarryTheWorkingIdsAndTheSelection) {
    WriteFileBytes(File("in.csv"), Cp932Lines({CivilHeader, CivilTitles, R"("工事","施工状況写真","b")",
                                               R"("工事","施工状況写真","a")"}));
    for (const bool select : {true, false}) {
        Importer importer;
        ASSERT_TRUE(Import(importer, File("in.csv"), Kokudo, select));
        // The result passes to the caller, so the importer has no root afterwards and the nodes
        // live as long as this pointer.
        std::unique_ptr<TKoujiMasterItem> root = importer.ReleaseResult();
        ASSERT_TRUE(root);
        EXPECT_FALSE(importer.KoujiMasterRoot());
        EXPECT_EQ(root->ParentId(), 0);
        EXPECT_EQ(root->Selected(), select);
        // The first step leads to 工事 and the second to 施工状況写真, whose children are the two rows'
        // last cells.
        const TKoujiMasterItem* kubun = root->GetChild(0)->GetChild(0);
        ASSERT_EQ(kubun->ChildCount(), 2);
        const TKoujiMasterItem* b = kubun->GetChild(0);
        const TKoujiMasterItem* a = kubun->GetChild(1);
        // Ids follow the rows (b came first); the parent ids are the working parents'.
        EXPECT_EQ(b->Name(), "b");
        EXPECT_EQ(a->Name(), "a");
        EXPECT_LT(b->Id(), a->Id());
        EXPECT_EQ(b->ParentId(), kubun->Id());
        EXPECT_EQ(a->Selected(), select);
        EXPECT_EQ(importer.IsNexco(), false);
    }
}

TEST_F(CsvTree, ImportKeepsKanaKindsAndWidthsApart) {
    // The names differ in kana kind, width, case or the way a voiced sound is written. A
    // comparison that folds any of these would merge two of them and shorten the list.
    const QStringList variants{"こうじ", "コウジ", "ｺｳｼﾞ", "工事", "ＡＢＣ", "ABC", "abc", "Abc", "ｶﾞ", "ガ"};
    QStringList lines{CivilHeader, CivilTitles};
    // The list is written twice, so 20 rows must end in 10 nodes: the second pass has to find each
    // name again and not add it once more.
    for (const QString& name : variants + variants)
        lines << R"("工事","施工状況写真",")" + name + "\"";
    WriteFileBytes(File("in.csv"), Cp932Lines(lines));
    Importer importer;
    ASSERT_TRUE(Import(importer, File("in.csv"), Kokudo)) << importer.FailedMessage().toStdString();
    const TKoujiMasterItem* kubun = importer.KoujiMasterRoot()->GetChild(0)->GetChild(0);
    QStringList names;
    for (const TKoujiMasterItem* child : kubun->ListupChilds())
        names << child->Name();
    EXPECT_EQ(names, variants); // one node each, in the order the file names them

    // The working tree's order is total: a collation tie falls back to the code units.
    for (const QString& a : variants)
        for (const QString& b : variants)
            EXPECT_EQ(TCSVTreeItem::CompareNames(a, b) == 0, a == b)
                << a.toStdString() << " " << b.toStdString();
    TCSVTreeItem working(0, "root");
    for (const QString& name : variants + variants)
        working.FindChild(name, true);
    EXPECT_EQ(working.ChildCount(), variants.size());
    EXPECT_EQ(working.FindChild("ＡＢＣ", false)->Name(), "ＡＢＣ");
    // The full-width small letters are not in the list, though ＡＢＣ and abc are. A search that
    // ignored case or width would return one of those.
    EXPECT_EQ(working.FindChild("ａｂｃ", false), nullptr);
}

TEST_F(CsvTree, ImportErrorsAreToldApart) {
    // 127 characters is the longest name accepted, so this string passes as it is and fails with
    // one more character.
    const QString longName = QString(127, u'長');
    QString pairs; // 127 characters in 254 code units
    // Each round appends one character that takes two code units. The name is accepted at 254
    // units, which shows that the limit counts characters.
    for (int i = 0; i < 127; ++i)
        pairs += QString::fromUtf16(u"\U00020B9F");
    struct Case {
        const char* what;
        int32_t kijun;
        QStringList lines;
        QString failure; // empty: imported
        std::function<void(const Importer&)> check = nullptr;
        bool utf8 = false; // characters beyond CP932
    };
    const Case cases[] = {
        {"two lines only", Kokudo, {CivilHeader, CivilTitles}, "EInnerError raised : csv data empty.(%1)"},
        {"a kubun that is not allowed",
         Kokudo,
         {CivilHeader, CivilTitles, R"("工事","写真")"},
         "EKubunError raised : 写真 is not kubun.",
         [](const Importer& i) {
             // The allowed names are joined with slashes in code3 order, though the master stores
             // them in another, and 農水の区分 of group 1 is absent.
             EXPECT_TRUE(i.KubunErrorRaised());
             EXPECT_EQ(i.KubunNames(), "着手前及び完成写真/施工状況写真/安全管理写真");
         }},
        {"two roots of a civil kouji",
         Kokudo,
         {CivilHeader, CivilTitles, R"("工事A","施工状況写真")", R"("工事B","施工状況写真")"},
         "EMultipleRootExists raised : multiple root exists.",
         [](const Importer& i) { EXPECT_TRUE(i.MultipleRootExists()); }},
        {"an empty classification above a filled one",
         Kokudo,
         {CivilHeader, CivilTitles, R"(,"施工状況写真","道路土工")"},
         "EEmptyDataExists raised : empty data exists.",
         [](const Importer& i) {
             EXPECT_TRUE(i.EmptyDataExists());
             // The type of the empty level is reported, not that of the filled ones below it, so
             // the user can be told which column to fill.
             EXPECT_EQ(i.EmptyDataTypes(), TOrganizeInfoTypes{TOrganizeInfoType::oitDaibunrui});
         }},
        {"an empty building-works level",
         Eizen,
         {EizenHeader, EizenTitles, R"("建築",,"配筋")"},
         "EEmptyDataExists raised : empty data exists.",
         [](const Importer& i) {
             // The second building-works level is reported under the same type as the second civil
             // one, although its title is 施工状況.
             EXPECT_EQ(i.EmptyDataTypes(), TOrganizeInfoTypes{TOrganizeInfoType::oitKubun});
         }},
        {"127 characters",
         Kokudo,
         {CivilHeader, CivilTitles, R"("工事","施工状況写真",")" + longName + "\""},
         ""},
        {"127 characters as surrogate pairs",
         Kokudo,
         {CivilHeader, CivilTitles, R"("工事","施工状況写真",")" + pairs + "\""},
         "",
         nullptr,
         true},
        {"128 characters",
         Kokudo,
         {CivilHeader, CivilTitles,
          R"("工事","施工状況写真",")" + longName + "長\",,,\"" + longName + "題\""},
         "ETooLongDataExists raised : too long data exists.",
         [](const Importer& i) {
             EXPECT_TRUE(i.TooLongDataExists());
             // Both names are one character too long and both types are reported, so the check
             // does not end at the first one it finds. A name of 1001 characters, in the last
             // case, is a different error with a flag of its own.
             EXPECT_EQ(i.TooLongDataTypes(),
                       (TOrganizeInfoTypes{TOrganizeInfoType::oitKoushu, TOrganizeInfoType::oitPhotoTitle}));
         }},
        {"1001 characters",
         Kokudo,
         {CivilHeader, CivilTitles, R"("工事","施工状況写真",")" + QString(1001, u'x') + "\""},
         "ETextLengthError raised : over 1000 characters.",
         [](const Importer& i) { EXPECT_TRUE(i.TextLengthError()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFileBytes(File("in.csv"),
                       c.utf8 ? (c.lines.join("\r\n") + "\r\n").toUtf8() : Cp932Lines(c.lines));
        Importer importer;
        const bool completed = Import(importer, File("in.csv"), c.kijun);
        // The message is copied first because replace changes the string in place and the case is
        // const. Messages without %1 come out unchanged, and an empty one still means that the
        // import should succeed.
        const QString failure = QString(c.failure).replace("%1", File("in.csv"));
        EXPECT_EQ(completed, failure.isEmpty());
        EXPECT_EQ(importer.FailedMessage().toStdString(), failure.toStdString());
        // A failed import leaves no partial tree: there is a root exactly when the run completed.
        EXPECT_EQ(importer.KoujiMasterRoot() != nullptr, completed);
        if (c.check)
            c.check(importer);
        if (!failure.isEmpty())
            EXPECT_TRUE(LogText().contains("TCsvTreeImporter\tTCsvTreeImporter failed. (" + failure + ")"));
    }
}

TEST_F(CsvTree, ImportLimitIsTwoThousandLines) {
    for (const int count : {2000, 2001}) {
        SCOPED_TRACE(count);
        QStringList lines{CivilHeader, CivilTitles};
        // The names differ from line to line, so no rows merge and the limit is tested on lines
        // and nodes alike.
        for (int i = 0; i < count; ++i)
            lines << QStringLiteral(R"("工事","施工状況写真","工種%1")").arg(i);
        WriteFileBytes(File("in.csv"), Cp932Lines(lines));
        Importer importer;
        EXPECT_EQ(Import(importer, File("in.csv"), Kokudo), count == 2000);
        // The count is available after a failure too and includes the line that goes over the
        // limit, which the message also shows.
        EXPECT_EQ(importer.ImportedCsvLineCount(), count);
        EXPECT_EQ(importer.LimitOver(), count == 2001);
        if (count == 2001)
            EXPECT_EQ(importer.FailedMessage(), "ELimitOver raised : imported csv line count 2001.");
    }
}

TEST_F(CsvTree, ImportFileAndMasterFailures) {
    WriteFileBytes(File("in.csv"), Cp932Lines({CivilHeader, CivilTitles, R"("工事","施工状況写真")"}));
    struct Case {
        const char* what;
        QString path;
        int32_t kijun;
        std::function<void()> prepare;
        QString failure;
        bool openError = false;
        bool masterError = false;
    };
    const QString kubunMaster = folder + "/分類.MDB";
    // The order of these cases matters, since what prepare does stays in effect. The kubun master
    // is first deleted, then replaced by bytes that are no database, then by a readable file, and
    // in the end the install is taken out of use.
    const Case cases[] = {
        {"no path", "", Kokudo, [] {}, "EInnerError raised : csv file path is empty.()"},
        {"no file", File("none.csv"), Kokudo, [] {},
         "EInnerError raised : file not found.(" + File("none.csv") + ")"},
        {"no kubun master", File("in.csv"), Kokudo, [&] { QFile::remove(kubunMaster); },
         "EMasterReadError raised : kubun master not found.(" + kubunMaster + ")", false, true},
        {"a kubun master that is no database", File("in.csv"), Kokudo,
         [&] { WriteFileBytes(kubunMaster, QByteArray(8192, '\x01')); },
         "EMasterReadError raised : kubun master cannot be read.(" + kubunMaster +
             " : cannot open Access database.(" + kubunMaster + "))",
         false, true},
        {"no kubun of the standard's group", File("in.csv"), 70,
         [&] {
             // This master can be read and has a row of group 3, but the kijun number 70 looks for
             // another group, so the name 施工状況写真 does not help.
             masters::WriteKubunMaster(folder, {{3, 1, "施工状況写真"}});
         },
         "EMasterReadError raised : kubun master has no kubun of kijun number 70.(" + kubunMaster + ")",
         false, true},
        {"no album program in use", File("in.csv"), Kokudo,
         [] { OstrabelApplications().SetUseItem(nullptr); },
         "EMasterReadError raised : no album program in use.", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        Importer importer;
        EXPECT_FALSE(Import(importer, c.path, c.kijun));
        EXPECT_EQ(importer.FailedMessage().toStdString(), c.failure.toStdString());
        // A path that is empty or leads to no file is not an open error; that flag is for a file
        // that is there and cannot be opened, as tested at the end.
        EXPECT_EQ(importer.OpenErrorRaised(), c.openError);
        EXPECT_EQ(importer.MasterReadErrorRaised(), c.masterError);
        EXPECT_FALSE(importer.KubunErrorRaised());
    }
    // A building-works kouji needs no kubun master.
    WriteFileBytes(File("eizen.csv"), Cp932Lines({EizenHeader, EizenTitles, R"("建築")"}));
    // The last case left no install in use, so this import succeeds without any album program, not
    // just without a kubun master.
    Importer eizen;
    EXPECT_TRUE(Import(eizen, File("eizen.csv"), Eizen)) << eizen.FailedMessage().toStdString();

    // A file that is listed but cannot be opened.
    OstrabelApplications().Initialize();
    masters::WriteKubunMaster(folder, {{3, 1, "施工状況写真"}});
    const testsupport::UnopenableFile locked(File("locked.csv"));
    // Where such a file cannot be made the rest is skipped. This part stands last so that the
    // checks above have already run by then.
    if (!locked.Made())
        GTEST_SKIP() << "no local socket in " << home.Path().toStdString();
    Importer importer;
    EXPECT_FALSE(Import(importer, File("locked.csv"), Kokudo));
    EXPECT_TRUE(importer.OpenErrorRaised());
    EXPECT_TRUE(importer.FailedMessage().startsWith("EFOpenError raised : "))
        << importer.FailedMessage().toStdString();
}

TEST_F(CsvTree, ExportedTreesReadBackTheSame) {
    struct Case {
        int32_t kijun;
        QList<QStringList> paths;
    };
    // The names hold what a careless writer or reader would lose: quotes, a comma with a space,
    // half-width kana, and empty levels between filled ones.
    const Case cases[] = {
        {Kokudo,
         {{"工事", "施工状況写真", "道路土工", "掘削工", "", "全景 \"北\""},
          {"工事", "施工状況写真", "道路土工", "盛土工"},
          {"工事", "着手前及び完成写真"},
          {"工事", "安全管理写真", "", "", "", "題名"},
          {"工事", "施工状況写真", "ｺｳｼﾞ, 半角"}}},
        {Eizen, {{"建築", "躯体", "配筋"}, {"建築", "仕上"}, {"電気", "幹線", "ケーブル"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kijun);
        // The root name must equal the one the Import helper sets, because the file does not carry
        // it. The last civil path joins the first branch, so the export writes it before 着手前及び完成写真
        // although it was given later; the trees still agree.
        const auto tree = Tree("国道1号", c.paths);
        Exporter exporter;
        Export(exporter, tree.get(), c.kijun, File("round.csv"));
        Importer importer;
        ASSERT_TRUE(Import(importer, File("round.csv"), c.kijun)) << importer.FailedMessage().toStdString();
        EXPECT_EQ(Describe(importer.KoujiMasterRoot()).toStdString(), Describe(tree.get()).toStdString());
    }
}

TEST_F(CsvTree, ImportInTheBackgroundReportsOnTheUiThread) {
    using T = Importer::TCallbackType;
    QStringList lines{CivilHeader, CivilTitles};
    for (int i = 0; i < 300; ++i)
        lines << QStringLiteral(R"("工事","施工状況写真","工種%1")").arg(i);
    WriteFileBytes(File("in.csv"), Cp932Lines(lines));
    Importer importer;
    // The importer is set up by hand because the Import helper would run it on this thread.
    importer.SetKoujiName("国道1号");
    importer.SetCalsReferenceNumber(Kokudo);
    importer.SetCSVFilePath(File("in.csv"));
    QList<T> reports;
    QList<int> percents;
    importer.SetCallback([&](QObject* sender, T type, int percent) {
        EXPECT_EQ(sender, &importer);
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        reports << type;
        percents << percent;
    });
    ASSERT_TRUE(testsupport::RunToEnd(importer));
    // A start, at least one step between and the end are required. The exact number is left open,
    // unlike in the stopped export.
    ASSERT_GE(reports.size(), 3);
    EXPECT_EQ(reports.first(), T::cictStarted);
    EXPECT_EQ(reports.last(), T::cictCompleted);
    EXPECT_EQ(percents.last(), 100);
    // Equal neighbours are allowed here; the progress just must not go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    // The released tree is held by a temporary that lives to the end of this statement, long
    // enough for the chain of calls. The 300 names differ, so each row gives one child.
    EXPECT_EQ(importer.ReleaseResult()->GetChild(0)->GetChild(0)->ChildCount(), 300);
}

TEST(CsvTreeFields, SplittingAndLevelNumbers) {
    struct Split {
        QString text;
        QStringList fields;
    };
    // Empty text has no field at all, while a trailing comma or a pair of quotes gives an empty
    // one. A quote that is never closed runs to the end of the text, and characters after a
    // closing quote are added to the field, so "x"y becomes xy.
    const Split splits[] = {
        {"", {}},
        {"a,b", {"a", "b"}},
        {"a,b,", {"a", "b", ""}},
        {",b", {"", "b"}},
        {R"("a,b","c""d")", {"a,b", "c\"d"}},
        {R"("")", {""}},
        {R"("open)", {"open"}},
        {R"("x"y,z)", {"xy", "z"}},
    };
    for (const Split& s : splits)
        EXPECT_EQ(TCsvTreeImporter::SplitFields(s.text), s.fields) << s.text.toStdString();

    // A level needs digits directly before 階層. 第 may be missing and other text may stand in front,
    // so 前第2階層 gives 2, and full-width digits count as well. Anything else gives -1, including
    // 階層第1, where the number comes too late.
    const std::pair<QString, int32_t> levels[] = {
        {"第1階層", 1}, {"第１階層", 1}, {"第12階層", 12}, {"3階層", 3},     {"第階層", -1},
        {"第1層", -1},  {"第x階層", -1}, {"階層第1", -1},  {"前第2階層", 2}, {"", -1},
    };
    for (const auto& [field, level] : levels)
        EXPECT_EQ(TCsvTreeImporter::LevelNumber(field), level) << field.toStdString();
}

} // namespace
