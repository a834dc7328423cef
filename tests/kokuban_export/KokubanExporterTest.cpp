// The second-generation export drops one blackboard record per changed board
// into the app's import folder, with the board's picture beside it; the app
// (the stand-in) takes them in by itself.

#include "kokuban_export/UnitKokubanExporter.h"

#include "WPD/WPDStorage.h"
#include "platform/Stream.h"

#include "ExportTestSupport.h"
#include "ScopedLog.h"
#include "TestSupport.h"
#include "standins/TabletAppSimulator.h"

#include <QDir>
#include <gtest/gtest.h>
#include <set>

namespace {

using exporttest::FixedClock;
using exporttest::ImportNames;
using exporttest::MiB;
using exporttest::Pad2Tablet;
using standins::TabletAppSimulator;
using standins::TabletEventKind;
using standins::TabletGeneration;

// Import paths in these tests are this folder, a slash and a plain file name, so a name from
// ImportNames can be joined to it and read back.
const QString& Inport = exporttest::Pad2Inport;
// The exporter puts the frozen date and time into the file names, so this day shows up as the
// 20240305 at the head of an expected name. The tests differ only in the time of day.
const QDate Day(2024, 3, 5);

using Reported = exporttest::Reported<TWPDCallbackType>;

// Prepare gives an exporter a complete, working setup. A test that wants something missing or
// different calls Prepare first and then overrides that one setting. The record helpers go the
// other way and turn bytes on the tablet back into a record whose values can be compared.
class KokubanExporterTest : public exporttest::ExportTest {
protected:
    // An exporter for the tablet whose reports land in `reports`.
    static void Prepare(TKokubanExporter& exporter, const TabletAppSimulator& tablet,
                        const std::vector<std::unique_ptr<TKokubanData>>& entries,
                        std::vector<Reported>& reports) {
        // The entries arrive as a const vector of unique_ptr, so the exporter cannot take
        // ownership. The test's vector must live until the run is over.
        exporter.SetDevicePnpId(tablet.PnpId());
        exporter.SetKoujiName(QStringLiteral("現場A"));
        exporter.SetCompanyName(QStringLiteral("施工会社"));
        exporter.SetKokubanData(exporttest::EntryList(entries));
        exporter.SetFinishDelay(0);
        // The callback writes through a reference. The tests declare `reports` ahead of the
        // exporter, so the vector is destroyed after it and the reference stays valid for the
        // exporter's whole life.
        exporter.SetCallback([&reports](TKokubanExporter*, TWPDCallbackType type, int progress, int total) {
            reports.push_back({type, progress, total});
        });
    }

    // The record of a file in the import folder.
    static std::unique_ptr<TKokubanDataItem> Record(const QByteArray& bytes) {
        // Writing leaves the stream position at the end. Without the rewind to 0 the load would
        // start behind the record's last byte.
        rtl::TMemoryStream stream;
        stream.WriteBuffer(bytes);
        stream.SetPosition(0);
        auto item = std::make_unique<TKokubanDataItem>();
        item->LoadFromStream(stream);
        return item;
    }

    // The record of the named file in the tablet's import folder.
    static std::unique_ptr<TKokubanDataItem> RecordOn(const TabletAppSimulator& tablet, const QString& name) {
        return Record(tablet.Read(Inport + "/" + name));
    }

    // Serialises the record into an empty stream and takes the length. The space tests add these
    // lengths to their expected NeedStorageFreeSize, so the expectation follows the record format
    // instead of a fixed number.
    static int64_t RecordSize(TKokubanDataItem& item) {
        rtl::TMemoryStream stream;
        item.SaveToStream(stream, 0);
        return stream.Size();
    }
};

// Four entries take the four ways through the export: sent with a picture, sent without one,
// skipped as unchanged, and marked for deletion. The whole sequence runs once for each app in
// TabletApps.
TEST_F(KokubanExporterTest, SendsChangedBoardsAndTheAppTakesThemIn) {
    for (const exporttest::TabletApp& app : exporttest::TabletApps) {
        SCOPED_TRACE(app.Name);
        // Each app gets its own minute and so its own stamp. Index 0 gives 10:01:30 and the stamp
        // 20240305-100130-000, whose last three digits are the milliseconds.
        const int minute = 1 + app.Index;
        FixedClock clock(QDateTime(Day, QTime(10, minute, 30)));
        const QString stamp = QStringLiteral("20240305-10%1").arg(minute, 2, 10, QLatin1Char('0')) + "30-000";
        auto tablet = Pad2Tablet();
        // This switch decides the end of the test: an app that leaves files alone still has them
        // in the folder after the import, the other kind has emptied it.
        tablet->Behaviour().LeavesFilesAlone = app.LeavesFilesAlone;
        const QString picture = Picture("mamezu.png", "PNG-BYTES");

        std::vector<std::unique_ptr<TKokubanData>> entries;
        entries.push_back(Entry("with picture", picture));
        entries.push_back(Entry("without picture"));
        entries.push_back(Entry("unchanged"));
        // A new entry counts as modified. This call takes the mark away, so the entry is passed
        // over and shows up in neither RegistCount nor DeleteCount.
        entries[2]->ResetModified();
        entries.push_back(Entry("to delete"));
        // An entry marked for deletion is counted in DeleteCount and puts no file on the tablet.
        // The mark is still set after the run.
        entries[3]->SetDelete(true);

        std::vector<Reported> reports;
        TKokubanExporter exporter;
        Prepare(exporter, *tablet, entries, reports);
        ASSERT_TRUE(testsupport::RunToEnd(exporter));

        // Progress counts entries, not files sent: with four entries each one adds 25, the
        // unchanged and the deleted one included. The finishing report carries progress 0, so 100
        // is seen only in the last interim report.
        EXPECT_EQ(reports, (std::vector<Reported>{{TWPDCallbackType::wctStarted, 0, 4},
                                                  {TWPDCallbackType::wctInterim, 25, 4},
                                                  {TWPDCallbackType::wctInterim, 50, 4},
                                                  {TWPDCallbackType::wctInterim, 75, 4},
                                                  {TWPDCallbackType::wctInterim, 100, 4},
                                                  {TWPDCallbackType::wctFinished, 0, 4}}));
        EXPECT_TRUE(exporter.Connected());
        EXPECT_EQ(exporter.RegistCount(), 2);
        EXPECT_EQ(exporter.DeleteCount(), 1);
        EXPECT_EQ(exporter.ErrorCount(), 0);
        EXPECT_FALSE(exporter.StorageSizeError());
        EXPECT_EQ(exporter.ErrorMessage(), "");

        // Two boards in one millisecond keep apart by a counter.
        EXPECT_EQ(ImportNames(*tablet), (QStringList{stamp + "-1.kd", stamp + ".kd", stamp + ".png"}));
        EXPECT_EQ(tablet->Read(Inport + "/" + stamp + ".png"), "PNG-BYTES");
        const auto first = RecordOn(*tablet, stamp + ".kd");
        // The record on the tablet names its picture by the bare file name, because the picture
        // lies in the same folder. The path on the PC would mean nothing there.
        EXPECT_EQ(first->ExternalImageData().FilePath(), stamp + ".png");
        EXPECT_EQ(first->CompanyName(), "施工会社");
        EXPECT_EQ(first->GetValue("KoujiComment"), "with picture");
        EXPECT_EQ(RecordOn(*tablet, stamp + "-1.kd")->GetValue("KoujiComment"), "without picture");

        // The boards keep their own picture path and count as sent; the others are as they were.
        EXPECT_EQ(entries[0]->KokubanDataItem()->ExternalImageData().FilePath(), picture);
        EXPECT_FALSE(entries[0]->Modified());
        EXPECT_FALSE(entries[1]->Modified());
        // The company name given to the exporter reaches the sent record but not this skipped
        // entry, so an export must not write it into entries it leaves out.
        EXPECT_EQ(entries[2]->KokubanDataItem()->CompanyName(), "");
        EXPECT_TRUE(entries[3]->Delete());

        // The simulated app has not run since the export, so the records still wait in the folder
        // and count as being imported.
        EXPECT_TRUE(TKokubanExporter::PadIsImporting(tablet->PnpId()));
        tablet->RunUntilIdle();
        tablet->RunUntilIdle();
        // Two passes of the app still give one event per record, even where the files stay in the
        // folder. The picture causes no event of its own. The name with -1 comes first because '-'
        // sorts before '.'.
        EXPECT_EQ(exporttest::EventNames(tablet->Events(TabletEventKind::Import)),
                  (QStringList{stamp + "-1.kd", stamp + ".kd"}));
        // The answer depends on which files lie in the folder, not on whether the app has already
        // read them. With an app that leaves its files the tablet therefore goes on counting as
        // importing.
        EXPECT_EQ(TKokubanExporter::PadIsImporting(tablet->PnpId()), app.LeavesFilesAlone);
        // Three files are the two records and the one picture.
        EXPECT_EQ(ImportNames(*tablet).size(), app.LeavesFilesAlone ? 3 : 0);
    }
}

// What counts is a file whose name ends in .kd, in capitals or not, or in .json. A folder with
// such a name, a lone picture and a record under its temporary sending name do not count.
TEST_F(KokubanExporterTest, PadIsImportingLooksForBlackboardFiles) {
    struct Case {
        const char* Name;
        QStringList Files;
        QStringList Folders;
        bool Importing;
    } cases[] = {
        {"empty import folder", {}, {}, false},
        {"record in capitals", {"a.KD"}, {}, true},
        {"CALS file", {"20240305-100000-000.json"}, {}, true},
        {"folder named like a record", {}, {"x.kd"}, false},
        {"picture alone", {"x.png"}, {}, false},
        {"record still being sent", {".tarvisol-sending-a.kd"}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto tablet = Pad2Tablet();
        // The app is stopped so that it cannot take the files away between laying them down and
        // asking.
        tablet->Behaviour().Running = false;
        for (const QString& file : c.Files)
            tablet->Put(Inport + "/" + file, "data");
        for (const QString& folder : c.Folders)
            tablet->MakeFolder(Inport + "/" + folder);
        EXPECT_EQ(TKokubanExporter::PadIsImporting(tablet->PnpId()), c.Importing);
    }

    // Putting a file in first and then removing the folder takes both away. A missing folder, an
    // empty id and an unknown id give false, so callers get a plain answer without an exception.
    auto tablet = Pad2Tablet();
    tablet->Put(Inport + "/a.kd", "data");
    tablet->Remove(Inport);
    EXPECT_FALSE(TKokubanExporter::PadIsImporting(tablet->PnpId())) << "no import folder";
    EXPECT_FALSE(TKokubanExporter::PadIsImporting(""));
    EXPECT_FALSE(TKokubanExporter::PadIsImporting("folder#NOTHERE"));
}

// Boards go while more than 100 MiB are free; a retry after freeing space sends
// only what did not go, so the app gets every board once.
TEST_F(KokubanExporterTest, ShortOfSpacePartWayAndRetry) {
    for (const exporttest::TabletApp& app : exporttest::TabletApps) {
        SCOPED_TRACE(app.Name);
        // The clock stands still for both runs below, so the retry starts from the same time stamp
        // as the first run. Its files must still not replace those an app has left in the folder.
        FixedClock clock(QDateTime(Day, QTime(10, 11 + app.Index, 0)));
        auto tablet = Pad2Tablet();
        tablet->Behaviour().LeavesFilesAlone = app.LeavesFilesAlone;
        const QByteArray pictureBytes(100, 'p');
        std::vector<std::unique_ptr<TKokubanData>> entries;
        for (const char* remark : {"R1", "R2", "R3"})
            entries.push_back(Entry(remark, Picture(QString(remark) + ".png", pictureBytes)));
        // One byte over the limit lets just the first board through. Its 100-byte picture alone
        // brings the free space down to 99 bytes below 100 MiB, so the check before the second
        // board fails.
        exporttest::SetFreeSpace(*tablet, 100 * MiB + 1);

        std::vector<Reported> reports;
        TKokubanExporter first;
        Prepare(first, *tablet, entries, reports);
        first.Execute();
        // Running out of space ends the run as failed although one board has arrived. The shortage
        // is told by StorageSizeError and is not added to ErrorCount.
        EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFailed, 0, 3}));
        EXPECT_EQ(first.RegistCount(), 1);
        EXPECT_EQ(first.ErrorCount(), 0);
        // This flag stands for a shortage found before the first board. Here that check passed, so
        // only the general flag is set.
        EXPECT_FALSE(first.PreviousStorageSizeError());
        EXPECT_TRUE(first.StorageSizeError());
        EXPECT_EQ(first.ErrorMessage(), "EStorageSizeError raised. (storage size not enough.)");
        // The need covers what is still to be sent plus the 100 MiB reserve: two pictures of 100
        // bytes and the records of R2 and R3. R1 is left out because it is already on the tablet.
        EXPECT_EQ(first.NeedStorageFreeSize(), 100 * MiB + 2 * pictureBytes.size() +
                                                   RecordSize(*entries[1]->KokubanDataItem()) +
                                                   RecordSize(*entries[2]->KokubanDataItem()));
        // The Modified marks are what the retry goes by. Were R1 still marked, it would be sent a
        // second time.
        EXPECT_FALSE(entries[0]->Modified());
        EXPECT_TRUE(entries[1]->Modified());
        EXPECT_TRUE(entries[2]->Modified());
        EXPECT_EQ(ImportNames(*tablet).size(), 2);
        tablet->RunUntilIdle();

        exporttest::FreeFiller(*tablet);
        reports.clear();
        // A new exporter gets the same entries, and their marks tell it what is left. It counts
        // just its own two boards in RegistCount, while the total in its reports is still 3.
        TKokubanExporter retry;
        Prepare(retry, *tablet, entries, reports);
        retry.Execute();
        EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFinished, 0, 3}));
        EXPECT_EQ(retry.RegistCount(), 2);
        EXPECT_FALSE(retry.StorageSizeError());
        tablet->RunUntilIdle();

        // Every board reached the app once, with its own picture.
        std::multiset<QString> remarks;
        QStringList records;
        for (const QString& name : ImportNames(*tablet))
            if (name.endsWith(".kd"))
                records << name;
        // The events cover the tablet's whole life, so one import from the first run and two from
        // the retry add up to 3.
        const auto imports = tablet->Events(TabletEventKind::Import);
        EXPECT_EQ(imports.size(), 3u);
        for (const auto& event : imports) {
            // The event carries the bytes of the imported file, so the record can be read even
            // where the app has already removed the file itself.
            const auto record = Record(event.Bytes);
            remarks.insert(record->GetValue("KoujiComment"));
            EXPECT_TRUE(record->ExternalImageData().FilePath().endsWith(".png"));
        }
        // A multiset keeps duplicates, so a board imported twice would show here, where a plain
        // set would hide it.
        EXPECT_EQ(remarks, (std::multiset<QString>{"R1", "R2", "R3"}));
        EXPECT_EQ(records.size(), app.LeavesFilesAlone ? 3 : 0);
        EXPECT_EQ(ImportNames(*tablet).size(), app.LeavesFilesAlone ? 6 : 0);
    }
}

TEST_F(KokubanExporterTest, ShortOfSpaceBeforeTheFirstBoardSendsNothing) {
    FixedClock clock(QDateTime(Day, QTime(10, 20, 0)));
    // With 80 MiB free the tablet is below the 100 MiB reserve from the start, whatever the size
    // of the boards.
    auto tablet = Pad2Tablet(80 * MiB);
    std::vector<std::unique_ptr<TKokubanData>> entries;
    entries.push_back(Entry("R1", Picture("a.png", QByteArray(300, 'a'))));
    entries.push_back(Entry("R2"));
    std::vector<Reported> reports;
    TKokubanExporter exporter;
    Prepare(exporter, *tablet, entries, reports);
    exporter.Execute();

    // Both flags are set when the shortage shows before the first board. A shortage part way sets
    // only the second one.
    EXPECT_TRUE(exporter.PreviousStorageSizeError());
    EXPECT_TRUE(exporter.StorageSizeError());
    EXPECT_EQ(exporter.RegistCount(), 0);
    // Nothing has gone, so both boards count: 300 bytes of picture for the first, none for the
    // second, and the two records.
    EXPECT_EQ(exporter.NeedStorageFreeSize(), 100 * MiB + 300 + RecordSize(*entries[0]->KokubanDataItem()) +
                                                  RecordSize(*entries[1]->KokubanDataItem()));
    EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFailed, 0, 2}));
    EXPECT_TRUE(ImportNames(*tablet).isEmpty());
}

// A picture path must be an absolute path of an existing file; otherwise the
// board goes without a picture and its record keeps the path it had.
TEST_F(KokubanExporterTest, BoardWithoutUsablePictureGoesWithoutIt) {
    // The file does exist in the working folder, so a test for existence alone would accept this
    // path. The board must go without it because the path is relative.
    const QString relative = QStringLiteral("mamezu.png");
    struct Case {
        const char* Name;
        QString Path;
    } cases[] = {
        {"file no longer there", FFiles.File("gone.png")},
        {"relative path of a file in the working folder", relative},
    };
    testsupport::TempDir workingFolder;
    testsupport::WriteFileBytes(workingFolder.File(relative), "PNG");
    // The working folder belongs to the whole process, so it is remembered here and put back at
    // the end of the test.
    const QString before = QDir::currentPath();
    QDir::setCurrent(workingFolder.Path());
    int minute = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        FixedClock clock(QDateTime(Day, QTime(10, minute++, 0)));
        auto tablet = Pad2Tablet();
        std::vector<std::unique_ptr<TKokubanData>> entries;
        entries.push_back(Entry("R1", c.Path));
        std::vector<Reported> reports;
        TKokubanExporter exporter;
        Prepare(exporter, *tablet, entries, reports);
        exporter.Execute();
        // A board without its picture still counts as sent and adds nothing to the errors.
        EXPECT_EQ(exporter.RegistCount(), 1);
        const QStringList names = ImportNames(*tablet);
        ASSERT_EQ(names.size(), 1);
        EXPECT_TRUE(names[0].endsWith(".kd"));
        // With no picture sent, the path is not replaced by a stamped name as it is for a board
        // whose picture went.
        EXPECT_EQ(RecordOn(*tablet, names[0])->ExternalImageData().FilePath(), c.Path);
    }
    QDir::setCurrent(before);
}

// A refused file costs only its own board. The record is not sent after its picture has failed,
// and the run goes on to a normal finish.
TEST_F(KokubanExporterTest, BoardWhosePictureFailsIsCountedAndTheOthersGo) {
    FixedClock clock(QDateTime(Day, QTime(10, 40, 0)));
    testsupport::ScopedLog log;
    auto tablet = Pad2Tablet();
    std::vector<std::unique_ptr<TKokubanData>> entries;
    entries.push_back(Entry("R1", Picture("a.png", "A")));
    entries.push_back(Entry("R2", Picture("b.png", "B")));
    // The first file sent is the first board's picture.
    exporttest::RefuseFirstSend(*tablet);
    std::vector<Reported> reports;
    TKokubanExporter exporter;
    Prepare(exporter, *tablet, entries, reports);
    exporter.Execute();

    EXPECT_EQ(exporter.RegistCount(), 1);
    EXPECT_EQ(exporter.ErrorCount(), 1);
    EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFinished, 0, 2}));
    // The exporter's own message stays empty for a single failed board. The failure is found in
    // ErrorCount and in the log.
    EXPECT_EQ(exporter.ErrorMessage(), "");
    // The failed board keeps its mark, so another export would try it again.
    EXPECT_TRUE(entries[0]->Modified());
    EXPECT_FALSE(entries[1]->Modified());
    // Only the second board is there: no record names a picture the tablet lacks.
    const QStringList names = ImportNames(*tablet);
    // Two files are the second board's picture and record. The size is asserted first because the
    // filtered list is indexed right after.
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(RecordOn(*tablet, names.filter(".kd")[0])->GetValue("KoujiComment"), "R2");
    // The log line is the class name, a tab and the text, with the board's CreatedKey in brackets.
    // Exactly one such line is expected for the failed board.
    const QStringList failures = log.Entries().filter("TKokubanExporter\tRegistKokubanData(" +
                                                      entries[0]->CreatedKey() + ") failed. (");
    EXPECT_EQ(failures.size(), 1) << log.Entries().join('\n').toStdString();
}

TEST_F(KokubanExporterTest, TabletVanishingMidExportEndsTheRun) {
    FixedClock clock(QDateTime(Day, QTime(10, 41, 0)));
    auto tablet = Pad2Tablet();
    std::vector<std::unique_ptr<TKokubanData>> entries;
    for (const char* remark : {"R1", "R2", "R3"})
        entries.push_back(Entry(remark, Picture(QString(remark) + ".png", QByteArray(5000, 'x'))));
    // The first board's two files go; the tablet is unplugged while the second board's picture travels.
    exporttest::UnplugDuringSend(*tablet, 2, 2000);
    std::vector<Reported> reports;
    TKokubanExporter exporter;
    Prepare(exporter, *tablet, entries, reports);
    exporter.Execute();

    // Losing the tablet ends the run as failed, unlike a single refused file, after which the
    // exporter carries on with the next board.
    EXPECT_EQ(reports.back(), (Reported{TWPDCallbackType::wctFailed, 0, 3}));
    // Connected tells that the connection was made at the start. It does not go back to false when
    // the tablet disappears.
    EXPECT_TRUE(exporter.Connected());
    EXPECT_EQ(exporter.RegistCount(), 1);
    // Only the board under way counts as an error. The third one was not tried, so it is neither
    // sent nor failed.
    EXPECT_EQ(exporter.ErrorCount(), 1);
    EXPECT_FALSE(exporter.ErrorMessage().isEmpty());
    // Three objects are the first board's picture and record and the second board's picture. An
    // attempt at the third board would make a fourth call.
    EXPECT_EQ(tablet->Device()->Calls(TFolderDeviceOperation::CreateObject), 3)
        << "the third board was tried";
    EXPECT_TRUE(entries[1]->Modified());
    EXPECT_TRUE(entries[2]->Modified());
    // Under a final name lies only what arrived whole.
    const QStringList names = ImportNames(*tablet);
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(RecordOn(*tablet, names.filter(".kd")[0])->GetValue("KoujiComment"), "R1");
    // The size of 5000 bytes shows the first picture whole. The second broke off after 2000 bytes
    // and must not appear among the names.
    EXPECT_EQ(tablet->Read(Inport + "/" + names.filter(".png")[0]), QByteArray(5000, 'x'));
}

TEST_F(KokubanExporterTest, CancelStopsBetweenBoards) {
    FixedClock clock(QDateTime(Day, QTime(10, 42, 0)));
    auto tablet = Pad2Tablet();
    std::vector<std::unique_ptr<TKokubanData>> entries;
    entries.push_back(Entry("R1"));
    entries.push_back(Entry("R2"));
    std::vector<Reported> reports;
    TKokubanExporter exporter;
    Prepare(exporter, *tablet, entries, reports);
    // Replaces the callback set by Prepare with one that also asks for the stop, at the first
    // interim report. That report comes after a board is done, so R1 is complete and R2 has not
    // begun.
    exporter.SetCallback([&](TKokubanExporter* sender, TWPDCallbackType type, int progress, int total) {
        reports.push_back({type, progress, total});
        if (type == TWPDCallbackType::wctInterim)
            sender->Terminate();
    });
    exporter.Execute();

    // The 50 is one board of two. After the stop there is no further interim report, and the last
    // one is the abort, not a finish.
    EXPECT_EQ(reports, (std::vector<Reported>{{TWPDCallbackType::wctStarted, 0, 2},
                                              {TWPDCallbackType::wctInterim, 50, 2},
                                              {TWPDCallbackType::wctAborted, 0, 2}}));
    EXPECT_TRUE(exporter.Canceled());
    EXPECT_EQ(exporter.RegistCount(), 1);
    EXPECT_TRUE(entries[1]->Modified());
    // One file is enough here, because a board without a picture sends just its record.
    EXPECT_EQ(ImportNames(*tablet).size(), 1);
}

TEST_F(KokubanExporterTest, RefusesToStartWithoutWhatItNeeds) {
    FixedClock clock(QDateTime(Day, QTime(10, 43, 0)));
    auto tablet = Pad2Tablet();
    // The second tablet needs an id of its own to exist beside the first. Its 101 MiB are above
    // the reserve, so the missing folder is the only thing wrong with it.
    auto noImportFolder = Pad2Tablet(101 * MiB, "PAD2-OTHER");
    noImportFolder->Remove(Inport);
    std::vector<std::unique_ptr<TKokubanData>> one;
    one.push_back(Entry("R1"));
    const std::vector<std::unique_ptr<TKokubanData>> none;
    struct Case {
        const char* Name;
        QString PnpId;
        // A pointer, because a vector of unique_ptr cannot be copied into the table.
        const std::vector<std::unique_ptr<TKokubanData>>* Entries;
        bool WithCallback;
        QString Message;
        // Whether a failed report is expected. With no callback set there is nobody to tell, and
        // only ErrorMessage holds the reason.
        bool Reported;
    } cases[] = {
        {"no callback", tablet->PnpId(), &one, false, "Callback is not assigned.", false},
        {"no boards", tablet->PnpId(), &none, true, "DataList is empty.", true},
        {"no such tablet", "folder#NOTHERE", &one, true, "device conect error.", true},
        {"no import folder", noImportFolder->PnpId(), &one, true, "device conect error.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<Reported> reports;
        TKokubanExporter exporter;
        Prepare(exporter, *tablet, *c.Entries, reports);
        // Each case starts from a working setup and breaks one thing, so the message can be traced
        // to that one cause.
        exporter.SetDevicePnpId(c.PnpId);
        if (!c.WithCallback)
            exporter.SetCallback(nullptr);
        exporter.Execute();
        EXPECT_FALSE(exporter.Connected());
        EXPECT_FALSE(exporter.PreviousStorageSizeError()) << "no space check on a tablet that is not there";
        EXPECT_EQ(exporter.ErrorMessage(), "EKokubanExporterError raised. (" + c.Message + ")");
        std::vector<Reported> expected;
        if (c.Reported)
            expected.push_back({TWPDCallbackType::wctFailed, 0, int(c.Entries->size())});
        // The total in the failed report is the number of entries handed over: 1 for a missing
        // tablet, 0 for the empty list.
        EXPECT_EQ(reports, expected);
    }
    // The same entry goes through three of the cases, and a refused start must not clear its mark.
    EXPECT_TRUE(one[0]->Modified());
}

} // namespace
