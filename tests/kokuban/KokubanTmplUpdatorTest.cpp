/*
 * Runs the template updater against a simulated tablet and compares the reports, the result sets,
 * the local template folders and the log with what each case expects. The fixture clears the
 * template cache and the built-in/copied choice before and after every test, because both outlive
 * a single updater. A typical test fills the tablet's template root with PutTemplate, starts a run
 * through RunUpdator, and then reads the returned UpdatorRun and the files under Local. Tests of
 * repeated runs change file times or contents between the runs, so the order of writing, setting
 * the time and running matters there.
 */
#include "kokuban/UnitKokubanTmplUpdator.h"

#include "kokuban/UnitKokubanTmplCache.h"

#include "foundation/UnitAppConfig.h"
#include "platform/FolderDevice.h"

#include "KokubanTestSupport.h"
#include "ScopedLog.h"
#include "standins/TabletAppSimulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace {

using kokubantest::PngBytes;
using standins::TabletAppSimulator;
using standins::TabletDescription;
using standins::TabletGeneration;
using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;
using TCallbackType = TKokubanTmplUpdator::TCallbackType;

// Log.Entries is asked for this category, so the tests compare the updater's own entries.
const QString Category = QStringLiteral("TKokubanTmplUpdator");

// The template XML of a type in the given colours.
QByteArray TmplXml(int32_t type, const QStringList& colors, int version = 3) {
    // The first arg fills both places of %1 with the colour and the second fills %2 with the type:
    // "black" and 12 give "kokuban_template/templates/v4/12/black.png".
    QString items;
    for (const QString& color : colors)
        items += QStringLiteral("<_ type=\"%1\" foreground=\"kokuban_template/templates/v4/%2/%1.png\" "
                                "background=\"default\"/>")
                     .arg(color)
                     .arg(type);
    // The template has exactly one field. FailuresAndTheBuiltInChoice depends on that number to
    // tell a copied template from the built-in one, so a field added here breaks that test.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<kokubanTmpl version=\"%1\" type=\"%2\">"
               "<colors>%3</colors><fields><_ index=\"0\" type=\"text\" fieldname=\"f\"><entrys>"
               "<_ type=\"value\" editable=\"true\" left=\"21\" top=\"21\" width=\"400\" height=\"90\"/>"
               "</entrys></_></fields></kokubanTmpl>")
        .arg(version)
        .arg(type)
        .arg(items)
        .toUtf8();
}

// One report of the updater.
struct Report {
    TCallbackType Type;
    int Progress;
    // Lets a test compare the whole list of reports at once, so a missing, extra or misplaced
    // report fails as well as a wrong progress value.
    friend bool operator==(const Report&, const Report&) = default;
};

// Results copied out of the updater, which is a local of RunUpdator and is gone by the time a test
// looks at them.
struct UpdatorRun {
    // In order of arrival, as the callback appended them.
    std::vector<Report> Reports;
    TKokubanTypes Downloaded;
    TKokubanTypes NotUse;
    bool Canceled = false;
    QString FailedMsg;
};

class KokubanTmplUpdator : public ::testing::Test {
protected:
    // Home and Log are members and are therefore already constructed when this body runs, so the
    // cache is cleared with the test's own home in place.
    KokubanTmplUpdator() {
        ClearTmplCacheForTesting();
        TKokubanTmpl::ResetUseInnerTmplForTesting();
    }
    // Runs before Home and Log are destroyed. The null time replaces whatever fixed time a test
    // has set, so that it does not carry over into the next test.
    ~KokubanTmplUpdator() override {
        ClearTmplCacheForTesting();
        TKokubanTmpl::ResetUseInnerTmplForTesting();
        SetNowForTesting(QDateTime());
    }

    // The model name goes with the generation, so a test only picks the generation.
    static TabletDescription Tablet(TabletGeneration generation) {
        return {.Generation = generation, .Model = generation == TabletGeneration::Third ? "KYT34" : "M555"};
    }

    // Puts a template folder on the tablet: template.xml and the front
    // pictures of the colours given.
    static void PutTemplate(TabletAppSimulator& tablet, const QString& folder, int32_t type,
                            const QStringList& colors, const QStringList& fronts) {
        // The folder name and the type in the XML are separate arguments, which allows a folder
        // "012" holding type 12. Colours and fronts are separate too, so that a template can list
        // a colour that has no picture of its own.
        const QString root = tablet.TemplateRoot() + u'/' + folder + u'/';
        tablet.Put(root + "template.xml", TmplXml(type, colors));
        for (const QString& front : fronts)
            tablet.Put(root + front, PngBytes(100, 75));
    }

    // Runs one updater to its end and returns what it left behind. onReport lets a test act on the
    // updater from inside a report, as TerminateStopsTheCopy does.
    static UpdatorRun
    RunUpdator(const QString& pnpId, bool pad3,
               const std::function<void(TKokubanTmplUpdator*, TCallbackType)>& onReport = {}) {
        UpdatorRun run;
        TKokubanTmplUpdator updator(
            pnpId, [&](TKokubanTmplUpdator* sender, TCallbackType type, int progress) {
                // Reports have to arrive on the main thread; the callback fills run.Reports
                // without a lock and relies on this.
                EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
                // Recorded before onReport is called, so a report whose handler terminates the run
                // is still in the list.
                run.Reports.push_back({type, progress});
                if (onReport)
                    onReport(sender, type);
            });
        // Has to be set before the run starts, since it decides which folders the updater looks
        // for on the device.
        updator.SetIsTarvisolPad3(pad3);
        EXPECT_TRUE(testsupport::RunToEnd(updator));
        // The results are read after RunToEnd has returned, not while the updater is still
        // working.
        run.Downloaded = updator.DLKokubanTypes();
        run.NotUse = updator.NotUseKokubanTypes();
        run.Canceled = updator.Canceled();
        run.FailedMsg = updator.FailedMsg();
        return run;
    }

    // Takes the generation from the tablet itself, so the two agree. A test that wants them to
    // disagree calls the other overload.
    static UpdatorRun RunUpdator(TabletAppSimulator& tablet) {
        return RunUpdator(tablet.PnpId(), tablet.Generation() == TabletGeneration::Third);
    }

    // Without a name this is the type's folder itself, which is how LocalNames and the termination
    // test use it.
    static QString Local(int32_t type, const QString& name = {}) {
        return name.isEmpty() ? GetKokubanTmplTypeFolder(type) : GetKokubanTmplTypeFolder(type) + u'/' + name;
    }

    // Hidden and system files are listed too, so that a leftover temporary file makes a comparison
    // fail. The sort is case-sensitive and gives the expected lists a fixed order; a folder that
    // does not exist gives an empty list.
    static QStringList LocalNames(int32_t type) {
        QStringList names = QDir(Local(type)).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    }

    // Sets a tablet file's time, as the app writing it would.
    static void SetTabletTime(TabletAppSimulator& tablet, const QString& relative, const QDateTime& time) {
        // Setting a time needs an open file, and ReadWrite opens it without cutting its contents,
        // which WriteOnly would do. A failed ASSERT leaves only this helper; the calling test goes
        // on.
        QFile file(tablet.Path(relative));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    // Declared before Log and so destroyed after it.
    testsupport::IsolatedHome Home;
    testsupport::ScopedLog Log;
};

// The copy of both tablet generations: folders named by decimal numbers only,
// copied into the folder of their number, with pictures for the colours each
// template has, the hidden types read, and the offer cache marked.
TEST_F(KokubanTmplUpdator, CopiesTheTemplatesOfBothGenerations) {
    for (const TabletGeneration generation : {TabletGeneration::Second, TabletGeneration::Third}) {
        SCOPED_TRACE(generation == TabletGeneration::Third ? "third" : "second");
        // Hides the fixture's Home for one pass, so the second generation does not find the files
        // copied for the first.
        testsupport::IsolatedHome home; // a data root of its own
        // A fixed time makes the DATETIME line of "info" predictable; it is compared below.
        SetNowForTesting(QDateTime(QDate(2024, 5, 1), QTime(12, 34, 56)));
        TabletAppSimulator tablet(Tablet(generation));
        PutTemplate(tablet, "3", 3, {"black", "white"}, {"black.png", "white.png"});
        // jetblack falls back to black.png, yellow to white.png.
        PutTemplate(tablet, "012", 12, {"black", "white", "jetblack", "yellow"}, {"black.png", "white.png"});
        // Yellow has its own picture here, unlike in type 12, so "yellow.png" is expected in the
        // local folder of 21 but not in that of 12.
        PutTemplate(tablet, "21", 21, {"yellow"}, {"yellow.png"});
        tablet.Put(tablet.TemplateRoot() + "/21/yellow_background.png", PngBytes(50, 40));
        // None of these names is a type: letters, a sign, an exponent, or a number above
        // 2147483647. The folders hold valid templates, so the name alone must be the reason for
        // leaving them out.
        for (const QString& ignored : {"tmp", "-1", "+5", "99999999999", "1e3"})
            PutTemplate(tablet, ignored, 40, {"black"}, {"black.png"});
        // A number as a name is not enough; the object must be a folder. It still counts for the
        // progress.
        tablet.Put(tablet.TemplateRoot() + "/7", "a file named like a type");
        // Type 21 is hidden and 3 is explicitly visible, while 12 is not mentioned and must count
        // as visible.
        tablet.SetTmplsInfo({{21, false}, {3, true}});
        // Type 30 has no folder on the tablet, so its item shows that the run marks only what it
        // copied.
        for (const int32_t id : {3, 12, 21, 30})
            FindTmplCacheItem(id, 1, "", "", true);

        const UpdatorRun run = RunUpdator(tablet);

        // The hidden type 21 is copied like the others; being hidden only adds it to NotUse.
        EXPECT_EQ(run.Downloaded, (TKokubanTypes{3, 12, 21}));
        EXPECT_EQ(run.NotUse, (TKokubanTypes{21}));
        EXPECT_FALSE(run.Canceled);
        EXPECT_EQ(run.FailedMsg, "");
        // ctStart, ctInterim per object of the template folder, ctCompleted.
        const int n = int(tablet.Names(tablet.TemplateRoot()).size());
        std::vector<Report> expected = {{TCallbackType::ctStart, 0}};
        for (int b = 0; b < n; ++b)
            expected.push_back({TCallbackType::ctInterim, int((b + 1) * 100.0 / n + 0.5)});
        expected.push_back({TCallbackType::ctCompleted, 0});
        EXPECT_EQ(run.Reports, expected);

        // Folder names come back in text order, so "3" stands after "21". "012" has lost its
        // leading zero.
        EXPECT_EQ(QDir(GetKokubanTmplsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
                  (QStringList{"12", "21", "3"}));
        EXPECT_EQ(TKokubanTmpl::ListupDownloadedTmpls(), (TKokubanTypes{3, 12, 21}));
        // Each colour gets three JPEG pictures beside its copied PNG, and "info" is written by the
        // updater itself.
        EXPECT_EQ(LocalNames(3),
                  (QStringList{"black.jpg", "black.png", "black_m.jpg", "black_s.jpg", "info", "template.xml",
                               "white.jpg", "white.png", "white_m.jpg", "white_s.jpg"}));
        // The fallback colours have built pictures but no PNG, since the tablet has no such file
        // to copy. The built files spell "jetBlack" with a capital B although the XML says
        // "jetblack".
        EXPECT_EQ(LocalNames(12),
                  (QStringList{"black.jpg", "black.png", "black_m.jpg", "black_s.jpg", "info", "jetBlack.jpg",
                               "jetBlack_m.jpg", "jetBlack_s.jpg", "template.xml", "white.jpg", "white.png",
                               "white_m.jpg", "white_s.jpg", "yellow.jpg", "yellow_m.jpg", "yellow_s.jpg"}));
        // The extra background picture is copied although the XML does not mention it.
        EXPECT_EQ(LocalNames(21), (QStringList{"info", "template.xml", "yellow.jpg", "yellow.png",
                                               "yellow_background.png", "yellow_m.jpg", "yellow_s.jpg"}));
        struct Picture {
            QString Name;
            QSize Size;
        };
        // From a front picture of 100 x 75 the plain file keeps the size, "_m" is enlarged to 500
        // x 375 and "_s" to 200 x 150, all with the same proportions.
        for (const Picture& p : {Picture{"black.jpg", {100, 75}}, Picture{"black_m.jpg", {500, 375}},
                                 Picture{"black_s.jpg", {200, 150}}}) {
            SCOPED_TRACE(p.Name.toStdString());
            EXPECT_EQ(kokubantest::DecodePicture(ReadFileBytes(Local(3, p.Name))).size(), p.Size);
        }
        // The copies carry the tablet's times.
        const QDateTime tabletTime =
            QFileInfo(tablet.Path(tablet.TemplateRoot() + "/012/black.png")).lastModified();
        // The tablet's date loses its milliseconds on the way: a file of 10:00:00.700 there gets
        // 10:00:00.000 here.
        EXPECT_EQ(QFileInfo(Local(12, "black.png")).lastModified(),
                  tabletTime.addMSecs(-tabletTime.time().msec()));
        EXPECT_EQ(ReadFileBytes(Local(3, "info")),
                  "[IMAGES]\r\nVERSION=1\r\nDATETIME=2024/05/01 12:34:56\r\n");

        for (const int32_t id : {3, 12, 21, 30}) {
            SCOPED_TRACE(id);
            const TTmplCacheItem* item = TmplCacheItems().FindItem(id);
            // Type 21 is both downloaded and not in use; the two marks do not exclude each other.
            EXPECT_EQ(item->Downloaded(), id != 30);
            EXPECT_EQ(item->NotUse(), id == 21);
        }
        // Folders and files that are not types are passed over without a log entry.
        EXPECT_TRUE(Log.Entries(Category).isEmpty()) << Log.Entries(Category).join('\n').toStdString();
    }
}

// A tablet file is copied unless the local file of its name is less than two
// seconds from the tablet's date; a file without bytes is never copied. The
// tablet tells its dates in whole seconds.
TEST_F(KokubanTmplUpdator, TwoSecondDateRule) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    PutTemplate(tablet, "5", 5, {"black"}, {"black.png"});
    const QString folder = tablet.TemplateRoot() + "/5/";
    const QDateTime base(QDate(2024, 3, 1), QTime(10, 0, 0));
    // The distance counts in both directions and in milliseconds. "local-late.txt" has
    // 10:00:00.700 here and 10:00:02 on the tablet, 1300 ms apart, and is kept; "local-early.txt"
    // has 09:59:59.700, 2300 ms apart, and is copied. Exactly 2000 ms is already enough to copy,
    // as the two "two-" rows show.
    struct Row {
        const char* Name;
        qint64 LocalShiftMs;  // the local copy's time changed on the PC
        qint64 TabletShiftMs; // the tablet's new date
        bool RemoveLocal;
        // Whether the second run is to replace "first" with "second".
        bool Copied;
    } rows[] = {
        {"same.txt", 0, 0, false, false},
        {"second-later.txt", 0, 1000, false, false},
        {"second-earlier.txt", 0, -1000, false, false},
        {"two-later.txt", 0, 2000, false, true},
        {"two-earlier.txt", 0, -2000, false, true},
        {"local-late.txt", 700, 2000, false, false},
        {"local-early.txt", -300, 2000, false, true},
        {"local-later.txt", 2300, 0, false, true},
        {"gone.txt", 0, 0, true, true},
    };
    // All rows start equal, with the same contents and the same date, so that the second run
    // differs only by the shifts.
    for (const Row& row : rows) {
        tablet.Put(folder + row.Name, "first");
        SetTabletTime(tablet, folder + row.Name, base);
    }
    tablet.Put(folder + "empty.txt", "");
    // This run makes the local copies that the rows then change.
    ASSERT_EQ(RunUpdator(tablet).Downloaded, (TKokubanTypes{5}));
    EXPECT_FALSE(QFileInfo::exists(Local(5, "empty.txt")));

    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // Before reading it, which moves its access time.
        EXPECT_EQ(QFileInfo(Local(5, row.Name)).lastRead(), base);
        // The copy must have taken over the tablet's date, or the shifts below would start from
        // the wrong point.
        EXPECT_EQ(QFileInfo(Local(5, row.Name)).lastModified(), base);
        EXPECT_EQ(ReadFileBytes(Local(5, row.Name)), "first");
        // Every tablet file gets new contents, even where no copy is expected, so the text found
        // later tells whether it was copied. The time is set after the writing, since writing
        // changes it.
        tablet.Put(folder + row.Name, "second");
        SetTabletTime(tablet, folder + row.Name, base.addMSecs(row.TabletShiftMs));
        // Without a local file there is no date to compare, so this row is copied although the
        // tablet's date has not moved.
        if (row.RemoveLocal) {
            QFile::remove(Local(5, row.Name));
        } else {
            QFile local(Local(5, row.Name));
            ASSERT_TRUE(local.open(QIODevice::ReadWrite));
            ASSERT_TRUE(
                local.setFileTime(base.addMSecs(row.LocalShiftMs), QFileDevice::FileModificationTime));
        }
    }
    // The type is reported as downloaded in the second run too, whatever number of its files was
    // copied.
    ASSERT_EQ(RunUpdator(tablet).Downloaded, (TKokubanTypes{5}));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(ReadFileBytes(Local(5, row.Name)), row.Copied ? "second" : "first");
        // Only a copied file takes the tablet's new date; rows that are kept are not checked, as
        // their local date was set by the test.
        if (row.Copied)
            EXPECT_EQ(QFileInfo(Local(5, row.Name)).lastModified(), base.addMSecs(row.TabletShiftMs));
    }
}

// A folder whose files are as the local copy with "info" of version 1 copies
// and builds nothing and still counts; without "info", or with an older one,
// the pictures are built again.
TEST_F(KokubanTmplUpdator, UnchangedFolderIsReadyUnlessItsPicturesAreMissing) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    PutTemplate(tablet, "12", 12, {"black"}, {"black.png"});
    // The first "info" therefore says 08:00:00, an hour that none of the later runs uses.
    SetNowForTesting(QDateTime(QDate(2024, 5, 1), QTime(8, 0, 0)));
    ASSERT_EQ(RunUpdator(tablet).Downloaded, (TKokubanTypes{12}));
    const QByteArray firstInfo = ReadFileBytes(Local(12, "info"));
    // An unchanged time of this picture is the sign that it was not built again.
    const QDateTime firstPicture = QFileInfo(Local(12, "black_m.jpg")).lastModified();

    // Change works on the local folder just before the run, while the tablet stays the same
    // throughout. Built tells whether the pictures and "info" must be made anew.
    struct Row {
        const char* Name;
        std::function<void()> Change;
        bool Built;
    } rows[] = {
        {"unchanged", [] {}, false},
        {"info missing", [] { QFile::remove(Local(12, "info")); }, true},
        {"info of version 0",
         [] {
             WriteFileBytes(Local(12, "info"), "[IMAGES]\r\nVERSION=0\r\nDATETIME=2020/01/01 00:00:00\r\n");
         },
         true},
    };
    // Every row runs at its own hour, 9, 10 and 11, so a rewritten "info" cannot be mistaken for
    // an earlier one.
    int hour = 9;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        row.Change();
        SetNowForTesting(QDateTime(QDate(2024, 5, 1), QTime(hour++, 0, 0)));
        // The row "info missing" has no file to read at this point, hence the empty array.
        const QByteArray infoBefore =
            QFileInfo::exists(Local(12, "info")) ? ReadFileBytes(Local(12, "info")) : QByteArray();
        const UpdatorRun run = RunUpdator(tablet);
        EXPECT_EQ(run.Downloaded, (TKokubanTypes{12}));
        const QByteArray info = ReadFileBytes(Local(12, "info"));
        if (row.Built) {
            // The hour has already been moved on, so hour - 1 is the hour of this run: the second
            // row expects 10:00:00. The padding to two digits keeps the form of the file.
            EXPECT_EQ(info, QStringLiteral("[IMAGES]\r\nVERSION=1\r\nDATETIME=2024/05/01 %1:00:00\r\n")
                                .arg(hour - 1, 2, 10, QChar(u'0'))
                                .toLatin1());
        } else {
            // Still the 08:00:00 of the first run although the clock stood at 9, so the file was
            // not written again.
            EXPECT_EQ(info, firstInfo);
            EXPECT_EQ(info, infoBefore);
            EXPECT_EQ(QFileInfo(Local(12, "black_m.jpg")).lastModified(), firstPicture);
        }
    }
}

// Names of files in a tablet template folder are plain file names or are
// skipped: nothing lands outside the type folder.
TEST_F(KokubanTmplUpdator, HostileFileNamesAreSkipped) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    PutTemplate(tablet, "8", 8, {"black"}, {"black.png"});
    const QString onDisk = tablet.Path(tablet.TemplateRoot() + "/8");
    // In the log each slash, backslash and control character of a name becomes "_", which keeps
    // every entry on one line: "../up.png" is logged as ".._up.png".
    struct Row {
        QString TabletName;
        QString Logged;
    } rows[] = {
        {"../../escaped.txt", ".._.._escaped.txt"}, {"../up.png", ".._up.png"},
        {"back\\slash.txt", "back_slash.txt"},      {"line\nbreak.txt", "line_break.txt"},
        {"tab\tname.txt", "tab_name.txt"},
    };
    // Written straight to the disk under encoded names, because a name such as "../up.png" would
    // otherwise act as a path here and the file would land in another folder.
    for (const Row& row : rows)
        WriteFileBytes(onDisk + u'/' + TFolderDevice::EncodeName(row.TabletName), "hostile");
    // What a cut-off send left is no template file.
    WriteFileBytes(onDisk + "/.tarvisol-sending-black.png", "half");
    // Far larger than any template file: not read into memory.
    WriteFileBytes(onDisk + "/big.png", QByteArray(16 * 1024 * 1024 + 1, 'x'));

    // The oversized file has 16777217 bytes, one more than the limit named in the log entry
    // expected below.
    const UpdatorRun run = RunUpdator(tablet);
    // Refused files do not spoil the folder: the type is still copied, built and reported.
    EXPECT_EQ(run.Downloaded, (TKokubanTypes{8}));
    EXPECT_EQ(LocalNames(8),
              (QStringList{"black.jpg", "black.png", "black_m.jpg", "black_s.jpg", "info", "template.xml"}));
    QStringList logged;
    for (const Row& row : rows)
        logged << "file name refused.( 8 : " + row.Logged + " )";
    // The unfinished send is left out without an entry, so big.png is the only addition to the
    // refused names.
    logged << "file is larger than 16777216 bytes.( 8 : big.png )";
    // Both lists are sorted, so the test does not depend on the order in which the folder is read.
    QStringList entries = Log.Entries(Category);
    entries.sort();
    logged.sort();
    EXPECT_EQ(entries, logged);
    // Nothing anywhere else in the data root.
    for (const QString& name : {"escaped.txt", "up.png"}) {
        SCOPED_TRACE(name.toStdString());
        // Taken as paths from the type folder, "../up.png" would land in the templates folder and
        // "../../escaped.txt" in its parent, so both places are looked at.
        EXPECT_FALSE(QFileInfo::exists(GetKokubanTmplsFolder() + u'/' + name));
        EXPECT_FALSE(QFileInfo::exists(QFileInfo(GetKokubanTmplsFolder()).path() + u'/' + name));
    }
    EXPECT_EQ(QDir(GetKokubanTmplsFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"8"});
}

// "012" is type 12 and is copied to "12", where the template readers find it;
// a second folder of the same type is skipped.
TEST_F(KokubanTmplUpdator, FolderNamesAreReadAsNumbers) {
    // Two folders stand for type 12 with different colours, so the local files tell which one was
    // taken. The long name for 24 shows that leading zeros do not count as an overflow.
    TabletAppSimulator tablet(Tablet(TabletGeneration::Second));
    PutTemplate(tablet, "012", 12, {"black"}, {"black.png"});
    PutTemplate(tablet, "0012", 12, {"white"}, {"white.png"});
    PutTemplate(tablet, "0000000000000000000000024", 24, {"black"}, {"black.png"});
    const UpdatorRun run = RunUpdator(tablet);
    EXPECT_EQ(run.Downloaded, (TKokubanTypes{12, 24}));
    EXPECT_EQ(QDir(GetKokubanTmplsFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              (QStringList{"12", "24"}));
    // "0012" lists before "012".
    EXPECT_TRUE(QFileInfo::exists(Local(12, "white.jpg")));
    // The skipped folder adds nothing: its files are not mixed into those of the first one.
    EXPECT_FALSE(QFileInfo::exists(Local(12, "black.png")));
    EXPECT_EQ(Log.Entries(Category), QStringList{"folder of the same type skipped.( 12 : 012 )"});
    // Makes the choice between built-in and copied templates before the readers below are asked
    // for type 24.
    TKokubanTmpl::CheckUseInnerTmpl();
    EXPECT_EQ(TKokubanTmpl(24).KokubanType(), 24);
    // The pictures of the template colour "black" are read back as kcGreen.
    EXPECT_FALSE(TKokubanTmpl::GetKokubanSmallImage(24, TKokubanColor::kcGreen).isNull());

    int32_t type = -1;
    struct Case {
        const char* Name;
        bool Type;
        int32_t Value;
    };
    // Only plain decimal digits are accepted, without sign or spaces, up to the largest int32_t.
    // 2147483648 is one too many and is refused instead of wrapping round to a negative type.
    for (const Case& c :
         {Case{"0", true, 0}, Case{"012", true, 12}, Case{"2147483647", true, 2147483647},
          Case{"2147483648", false, 0}, Case{"-1", false, 0}, Case{"+5", false, 0}, Case{" 5", false, 0},
          Case{"5 ", false, 0}, Case{"tmp", false, 0}, Case{"", false, 0}, Case{"\xd9\xa3", false, 0}}) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(TKokubanTmplUpdator::ParseKokubanType(QString::fromUtf8(c.Name), type), c.Type);
        // The output is looked at only after success; the test makes no demand on it when the name
        // is refused.
        if (c.Type)
            EXPECT_EQ(type, c.Value);
    }
}

// A composition that fails leaves no old picture and no "info": the type is
// not offered until its pictures can be made.
TEST_F(KokubanTmplUpdator, FailedCompositionIsNoticed) {
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    PutTemplate(tablet, "20", 20, {"black"}, {"black.png"});
    const QString front = tablet.TemplateRoot() + "/20/black.png";
    ASSERT_EQ(RunUpdator(tablet).Downloaded, (TKokubanTypes{20}));
    ASSERT_TRUE(QFileInfo::exists(Local(20, "black.jpg")));

    tablet.Put(front, "not a picture");
    // The new date has to be at least two seconds from the local copy's, or the file would count
    // as unchanged and not be copied. A minute ahead makes this independent of how fast the test
    // runs.
    SetTabletTime(tablet, front, QDateTime::currentDateTime().addSecs(60));
    UpdatorRun run = RunUpdator(tablet);
    EXPECT_EQ(run.Downloaded, TKokubanTypes{});
    // A picture that cannot be built does not fail the run; it completes without offering the
    // type.
    EXPECT_EQ(run.Reports.back().Type, TCallbackType::ctCompleted);
    // The unreadable black.png was copied all the same, but the JPEG files of the first run and
    // "info" are gone.
    EXPECT_EQ(LocalNames(20), (QStringList{"black.png", "template.xml"}));
    EXPECT_TRUE(TKokubanTmpl::GetKokubanLargeImage(20, TKokubanColor::kcGreen).isNull());
    const QStringList entries = Log.Entries(Category);
    // An ASSERT, because entries[0] is read next.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].startsWith("SetupKokubanTmpl(20) failed.(EKokubanImageError raised : "))
        << entries[0].toStdString();

    // Nothing changed on the tablet: the missing pictures are tried again.
    EXPECT_EQ(RunUpdator(tablet).Downloaded, TKokubanTypes{});
    // The entries add up over the runs: one from the first failure and one from this new attempt.
    EXPECT_EQ(Log.Entries(Category).size(), 2);

    tablet.Put(front, PngBytes(100, 75));
    // Again later than the local copy, which carries the date set a minute ahead, so the good
    // picture is copied.
    SetTabletTime(tablet, front, QDateTime::currentDateTime().addSecs(120));
    EXPECT_EQ(RunUpdator(tablet).Downloaded, (TKokubanTypes{20}));
    EXPECT_FALSE(TKokubanTmpl::GetKokubanLargeImage(20, TKokubanColor::kcGreen).isNull());

    // A folder without "template.xml" gets no pictures and is not offered.
    tablet.Remove(tablet.TemplateRoot() + "/20/template.xml");
    // The local template and "info" have to go as well, as a current "info" marks the pictures as
    // up to date.
    QFile::remove(Local(20, "template.xml"));
    QFile::remove(Local(20, "info"));
    EXPECT_EQ(RunUpdator(tablet).Downloaded, TKokubanTypes{});
}

// The types the tablet hides: entries of "tmplsInfo.xml" (any letter case)
// whose "visible" is false; anything unreadable hides nothing.
TEST_F(KokubanTmplUpdator, HiddenTypes) {
    // Ids 1 to 8 go through the values of "visible": "false", "FALSE" and "0" hide a type, while
    // "true", "maybe", an empty value and no attribute do not. An id that is not a number is
    // passed over.
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    tablet.Put(tablet.TemplateRoot() + "/tmplsInfo.xml", R"(<?xml version="1.0" encoding="UTF-8"?>
<tmplsInfo>
  <tmpl id="1" visible="false"/>
  <tmpl id="2" visible="true"/>
  <tmpl id="3"/>
  <tmpl id="4" visible="FALSE"/>
  <tmpl id="5" visible="0"/>
  <tmpl id="6" visible="maybe"/>
  <tmpl id="x" visible="false"/>
  <other id="7" visible="false"/>
  <tmpl id="8" visible=""/>
</tmplsInfo>)");
    // A second list under another spelling is read as well, and its type is added to those of the
    // first.
    tablet.Put(tablet.TemplateRoot() + "/TMPLSINFO.XML", R"(<l><t id="9" visible="false"/></l>)");
    tablet.Put(tablet.TemplateRoot() + "/TmplsInfo.xml", "<broken");
    // A document type is refused, and with it the whole list.
    tablet.Put(tablet.TemplateRoot() + "/tmplsinfo.xml",
               "<!DOCTYPE l [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><l><t id=\"11\" visible=\"false\"/>"
               "<t id=\"12\" visible=\"&e;\"/></l>");
    // Well-formed, but the file name is not that of a list, so 10 must not appear.
    tablet.Put(tablet.TemplateRoot() + "/other.xml", R"(<l><t id="10" visible="false"/></l>)");
    FindTmplCacheItem(4, 1, "", "", true);
    FindTmplCacheItem(2, 1, "", "", true);
    const UpdatorRun run = RunUpdator(tablet);
    // Type 7 is included although its element is called "other", and 9 although its element is
    // "t": the attributes decide, not the element name. The unreadable lists neither hide a type
    // nor undo what the others hid.
    EXPECT_EQ(run.NotUse, (TKokubanTypes{1, 4, 5, 7, 9}));
    EXPECT_EQ(run.Reports.back().Type, TCallbackType::ctCompleted);
    // The hidden types reach the cache items too, even though this tablet has no template folder
    // to copy.
    EXPECT_TRUE(TmplCacheItems().FindItem(4)->NotUse());
    EXPECT_FALSE(TmplCacheItems().FindItem(2)->NotUse());
}

// A run that cannot reach the template folder fails; whatever happened, the
// choice between built-in and copied templates is made again.
TEST_F(KokubanTmplUpdator, FailuresAndTheBuiltInChoice) {
    // Pad3 selects the folder chain that is searched, and with it the message expected for a
    // missing folder. Reported is false where the run fails before its ctStart.
    struct Row {
        const char* Name;
        TabletGeneration Generation;
        QString Remove; // from the tablet
        bool Pad3;
        QString Failed;
        bool Reported; // ctStart, ctFailed
    } rows[] = {
        {"third without template folder", TabletGeneration::Third, "tarvisol/.kokubantmpl", true,
         "EUpdatorError raised : \".kokubantmpl\" folder is not found.", true},
        {"third without root", TabletGeneration::Third, "tarvisol", true,
         "EUpdatorError raised : \"tarvisol\" folder is not found.", true},
        {"second without template folder", TabletGeneration::Second, "DCIM/TarvCamera/.kokubanTmpl", false,
         "EUpdatorError raised : TmplsFolder is not found.", true},
        {"second without camera folder", TabletGeneration::Second, "DCIM/TarvCamera", false,
         "EUpdatorError raised : RootFolder is not found.", true},
        {"second without DCIM", TabletGeneration::Second, "DCIM", false,
         "EUpdatorError raised : DCIMFolder is not found.", true},
        // The wizard's generation decides where to look.
        {"third tablet read as second", TabletGeneration::Third, "", false,
         "EUpdatorError raised : DCIMFolder is not found.", true},
        {"no such device", TabletGeneration::Third, "", true, "EUpdatorError raised : connect failed.", true},
        {"no device id", TabletGeneration::Third, "", true, "EUpdatorError raised : DevicePnpId is empty.",
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Name);
        // A copied type-3 template older than the built-in one: it wins only
        // until the choice is made.
        QDir().mkpath(Local(3));
        // Version 2 with one field. The built-in template of type 3 has five, so FieldCount tells
        // which of the two is in use.
        WriteFileBytes(Local(3, "template.xml"), TmplXml(3, {"black"}, 2));
        // Undoes the choice made by the previous row, so that every row begins with the copied
        // template in use.
        TKokubanTmpl::ResetUseInnerTmplForTesting();
        // Checks the starting point: without it, the five fields at the end could have been there
        // before the run.
        ASSERT_EQ(TKokubanTmpl(3).FieldCount(), 1);

        TabletAppSimulator tablet(Tablet(row.Generation));
        if (!row.Remove.isEmpty())
            tablet.Remove(row.Remove);
        // Two rows keep the tablet complete and change only the id: one names an unknown device,
        // the other is empty.
        QString pnpId = tablet.PnpId();
        if (QString(row.Name) == "no such device")
            pnpId = "no-such-device";
        else if (QString(row.Name) == "no device id")
            pnpId.clear();
        const UpdatorRun run = RunUpdator(pnpId, row.Pad3);
        EXPECT_EQ(run.FailedMsg, row.Failed);
        // A failed run ends with ctFailed and no ctCompleted. With an empty device id there is no
        // report at all, only the message.
        const std::vector<Report> reports =
            row.Reported ? std::vector<Report>{{TCallbackType::ctStart, 0}, {TCallbackType::ctFailed, 0}}
                         : std::vector<Report>{};
        EXPECT_EQ(run.Reports, reports);
        EXPECT_EQ(run.Downloaded, TKokubanTypes{});
        // The built-in template is in use again although nothing was copied, so the choice is made
        // on the failing paths too, even without a device id.
        EXPECT_EQ(TKokubanTmpl(3).FieldCount(), 5);
    }
}

// A termination stops the copy and every report; the run counts as canceled.
TEST_F(KokubanTmplUpdator, TerminateStopsTheCopy) {
    // Three folders, so that the first interim report leaves two still to be done.
    TabletAppSimulator tablet(Tablet(TabletGeneration::Third));
    for (const char* folder : {"30", "31", "32"})
        PutTemplate(tablet, folder, QString(folder).toInt(), {"black"}, {"black.png"});
    const UpdatorRun run =
        RunUpdator(tablet.PnpId(), true, [](TKokubanTmplUpdator* sender, TCallbackType type) {
            // Called on the first interim report, while the run is still busy.
            if (type == TCallbackType::ctInterim)
                sender->Terminate();
        });
    EXPECT_TRUE(run.Canceled);
    // One of three objects gives 33.3 percent, reported as 33. Neither ctCompleted nor ctFailed
    // follows.
    EXPECT_EQ(run.Reports,
              (std::vector<Report>{{TCallbackType::ctStart, 0}, {TCallbackType::ctInterim, 33}}));
    // No type is offered after a termination, not even the one whose folder had its interim
    // report.
    EXPECT_EQ(run.Downloaded, TKokubanTypes{});
    // This needs the updater to wait until the report's handler has returned before it goes on to
    // the next folder.
    EXPECT_FALSE(QFileInfo::exists(Local(31)));
}

} // namespace
