// The restore points of a station on the local-folder station: which backup
// folders count, their order, the probe lock, and the search's end.

#include "padlink/UnitTarvStationDataFinder.h"

#include "padlink/UnitTarvStationUtils.h"
#include "platform/DateUtils.h"

#include "StationTestSupport.h"
#include "TestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using stationtest::FolderStation;
using TType = TTarvStationDataFinder::TCallbackType;

// One callback report flattened to plain values, so a whole search compares with == against an
// expected list. Reports that carry no data keep the defaults, which is why {TType::ctFinished}
// alone is a full expectation.
struct Found {
    TType Type;
    QString Station{};
    QString Directory{};
    QString Serial{};
    TDateTime Date = 0;
    friend bool operator==(const Found&, const Found&) = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Found.
// It prints the type as a number, the folder and the serial; Station and Date take part in the
// comparison but not in the printed text.
std::ostream& operator<<(std::ostream& out, const Found& found) {
    return out << int(found.Type) << " " << found.Directory.toStdString() << " " << found.Serial.toStdString();
}

class StationDataFinderTest : public ::testing::Test {
protected:
    // mkpath also creates the generation folder ("4.x" or "2.x") on first use. With complete set
    // to false the folder exists without its "complete" file, which the search must not list.
    void Backup(const QString& relative, bool complete = true) {
        QDir().mkpath(FStation.Local(relative));
        if (complete)
            testsupport::WriteFileBytes(FStation.Local(relative + "/complete"), "{}");
    }
    // The station's spelling of a folder that Backup() made locally: "4.x/2024..." becomes the
    // root, a backslash and "4.x\2024...". The temporary QString is needed because replace()
    // changes the string it is called on.
    static QString Path(const QString& relative) {
        return FolderStation::Root() + "\\" + QString(relative).replace('/', '\\');
    }

    std::vector<Found> Search(const QString& station, bool pad3, bool stopAtFirst = false) {
        std::vector<Found> reports;
        TTarvStationDataFinder finder;
        finder.SetStationName(station);
        finder.SetIsPad3(pad3);
        // The callback is set before start(), so that ctStarted, the first report, is not missed.
        finder.SetCallback([&](TTarvStationDataFinder* sender, TType type, std::unique_ptr<TTarvStationData> data) {
            EXPECT_EQ(sender, &finder);
            EXPECT_EQ(data != nullptr, type == TType::ctFound);
            Found found{type};
            // The fields are copied out because the callback owns the data and it is destroyed
            // when the lambda returns.
            if (data)
                found = {type, data->StationName(), data->DirectoryPath(), data->PadSerial(), data->BackupDate()};
            reports.push_back(found);
            // Ends the search from inside its own callback, so the request is in place before the
            // finder goes on to the next folder.
            if (stopAtFirst && type == TType::ctFound)
                sender->Terminate();
        });
        QEventLoop loop;
        // finished is emitted in the worker thread while the loop lives in this one, so the quit
        // is queued. A search that ends before exec() is entered therefore still ends the loop.
        QObject::connect(&finder, &QThread::finished, &loop, &QEventLoop::quit);
        finder.start();
        loop.exec();
        // finished is emitted shortly before the thread is really over. Waiting here keeps the
        // finder from being destroyed while it runs, and makes the reports complete before they
        // are returned.
        EXPECT_TRUE(finder.wait(QDeadlineTimer(60000)));
        return reports;
    }

    testsupport::IsolatedHome FHome;
    FolderStation FStation;
    // Holds the time at noon on 1 March 2024, so lock dates are judged the same on whatever day
    // the test runs.
    stationtest::FixedClock FClock{QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0))};
};

TEST_F(StationDataFinderTest, FinishedBackupsNewestFirst) {
    Backup("4.x/20240131120000_SERIALA");
    Backup("4.x/20240201093000_SERIALB");
    Backup("4.x/20240201093000_serialb2");
    // Newer than the three listed backups, so it would lead the list if unfinished folders
    // counted.
    Backup("4.x/20240202000000_NOTDONE", false);
    Backup("4.x/20240203000000_LOCKED");
    // Dated 12:10, ten minutes ahead of the fixed clock, and held under another PC's id.
    const QByteArray otherLock = R"({"version":1,"date":"20240301121000","type":"PC_Win","id":"OTHER_PC"})";
    testsupport::WriteFileBytes(FStation.Local("4.x/20240203000000_LOCKED/lock"), otherLock);
    Backup("4.x/2024020400000_X");    // too short a name
    Backup("4.x/20241399000000_BAD"); // no date
    testsupport::WriteFileBytes(FStation.Local("4.x/20240205000000_FILE"), "a file, not a folder");
    Backup("2.x/20240301000000_PADTWO");

    // Two backups share the second 09:30:00. The one made later in the setup, "serialb2", comes
    // first, which is also descending order by folder name.
    const std::vector<Found> expected = {
        {TType::ctStarted},
        {TType::ctFound, FolderStation::StationName(), Path("4.x/20240201093000_serialb2"), "serialb2",
         EncodeDateTime(2024, 2, 1, 9, 30, 0)},
        {TType::ctFound, FolderStation::StationName(), Path("4.x/20240201093000_SERIALB"), "SERIALB",
         EncodeDateTime(2024, 2, 1, 9, 30, 0)},
        {TType::ctFound, FolderStation::StationName(), Path("4.x/20240131120000_SERIALA"), "SERIALA",
         EncodeDateTime(2024, 1, 31, 12, 0, 0)},
        {TType::ctFinished},
    };
    EXPECT_EQ(Search(FolderStation::StationName(), true), expected);
    // The probe locks are gone again; another PC's lock stays.
    for (const char* folder : {"4.x/20240131120000_SERIALA", "4.x/20240201093000_SERIALB", "4.x/20240202000000_NOTDONE"})
        EXPECT_FALSE(QFile::exists(FStation.Local(QString(folder) + "/lock"))) << folder;
    EXPECT_EQ(testsupport::ReadFileBytes(FStation.Local("4.x/20240203000000_LOCKED/lock")), otherLock);
    EXPECT_EQ(FStation.Fs().LogOnCount(FolderStation::Root()), 0);

    // The same tree read with SetIsPad3(false): the 2.x folder is listed and none of the 4.x ones,
    // although they are still there.
    const std::vector<Found> pad2 = {
        {TType::ctStarted},
        {TType::ctFound, FolderStation::StationName(), Path("2.x/20240301000000_PADTWO"), "PADTWO",
         EncodeDateTime(2024, 3, 1, 0, 0, 0)},
        {TType::ctFinished},
    };
    EXPECT_EQ(Search(FolderStation::StationName(), false), pad2);
}

// Only a folder named as the backup names its folders is a restore point:
// the 14-digit time, "_" and the serial.
TEST_F(StationDataFinderTest, OnlyFolderNamesTheBackupWrites) {
    struct Case {
        const char* Name;
        bool Listed;
    };
    // The serial begins at index 15, after 14 digits and the underscore. "20240131120000__" is
    // thus valid with the serial "_", while "20240131120000_" has nothing left for a serial and is
    // refused.
    const Case cases[] = {
        {"20240131120000_PAD0001", true},
        {"20240131120000_P", true},
        {"20240131120000__", true},
        {"20240131120000XPAD0002", false},
        {"20240131120000-PAD0003", false},
        {"20240131120000 PAD0004", false},
        {"20240131120000_", false},
        {"2024013112000_PAD0005", false},
        {"20240131120000PAD0006", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString relative = QString("4.x/") + c.Name;
        Backup(relative);
        const std::vector<Found> reports = Search(FolderStation::StationName(), true);
        std::vector<Found> expected = {{TType::ctStarted}};
        if (c.Listed)
            expected.push_back({TType::ctFound, FolderStation::StationName(), Path(relative),
                                QString(c.Name).mid(15), EncodeDateTime(2024, 1, 31, 12, 0, 0)});
        // A refused name is passed over quietly: the search still ends in ctFinished, not
        // ctFailed.
        expected.push_back({TType::ctFinished});
        EXPECT_EQ(reports, expected);
        // Removed before the next round, because each search expects at most the one folder of its
        // own case.
        QDir(FStation.Local(relative)).removeRecursively();
    }
}

TEST_F(StationDataFinderTest, EndsOfASearch) {
    // No generation folder: nothing to list.
    EXPECT_EQ(Search(FolderStation::StationName(), true), (std::vector<Found>{{TType::ctStarted}, {TType::ctFinished}}));
    // No station name, or no share.
    const std::vector<Found> failed = {{TType::ctStarted}, {TType::ctFailed}};
    EXPECT_EQ(Search("", true), failed);
    // Gives the name a fixed address, so that this search has both a name and an address and still
    // fails.
    TTarvStationUtils::RegistFixedIPAddress("VRNT1-NOSHARE", "10.20.30.41");
    EXPECT_EQ(Search("VRNT1-NOSHARE", true), failed);
    // Asked to end after the first.
    Backup("4.x/20240131120000_SERIALA");
    Backup("4.x/20240201093000_SERIALB");
    const std::vector<Found> reports = Search(FolderStation::StationName(), true, true);
    // Asserted rather than expected, since the next lines index into the list. Started, one found
    // and aborted make three; SERIALA, the older backup, is not reported.
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[1].Serial, "SERIALB");
    EXPECT_EQ(reports[2].Type, TType::ctAborted);
}

} // namespace
