// The analysis thread: the boxes the albums of a bookshelf already form.

#include "album/UnitAlbumAnalizer.h"
#include "album/UnitBoxItems.h"
#include "album/UnitOstrabelApplications.h"

#include "TestSupport.h"
#include "standins/OstrabelInstall.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace {

using TCallbackType = TAlbumAnalizer::TCallbackType;
using TCallbackRecord = TAlbumAnalizer::TCallbackRecord;

// One callback report with its fields copied out, so that a whole run can be compared with an
// expected list in a single assertion.
struct TSeen {
    TCallbackType Type;
    QString First;
    QString Second;
    int32_t Progress;
    bool operator==(const TSeen&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of TSeen.
// Without it a failed comparison would print raw bytes instead of the texts.
void PrintTo(const TSeen& seen, std::ostream* os) {
    *os << "{" << int(seen.Type) << ", " << seen.First.toStdString() << ", " << seen.Second.toStdString()
        << ", " << seen.Progress << "}";
}

class Analysis : public ::testing::Test {
protected:
    void SetUp() override {
        install = std::make_unique<standins::TOstrabelInstall>(home.Path() + "/Ostrabel");
        const QString data = home.Path() + "/Data";
        QDir().mkpath(data);
        install->WriteProfile({{"RootDir", data}});
        OstrabelApplications().Initialize();
        shelf = standins::AddBookShelf(data, "data1", "第1工区", 9);
    }
    void TearDown() override { OstrabelApplications().Finalize(); }

    // The callback captures the fixture, so an analizer must not outlive it; the tests hold theirs
    // in a local variable. Reports are expected on the application's main thread, which is why the
    // vectors are filled without a lock.
    std::unique_ptr<TAlbumAnalizer> Analizer(const QString& bookShelf) {
        auto analizer = std::make_unique<TAlbumAnalizer>();
        analizer->SetBookShelfName(bookShelf);
        analizer->SetCallback([this](TAlbumAnalizer* sender, const TCallbackRecord& record) {
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            seen.push_back({record.FType, record.FFirstName, record.FSecondName, record.FProgress});
            // Read before the Terminate() below, so the report that triggers the cancel still
            // records false and only later ones can record true.
            canceledSeen.push_back(sender->Canceled());
            if (cancelAfter >= 0 && int(seen.size()) >= cancelAfter)
                sender->Terminate();
        });
        return analizer;
    }

    // Declared first and therefore destroyed last: the install lives in a folder beneath it.
    testsupport::IsolatedHome home;
    std::unique_ptr<standins::TOstrabelInstall> install;
    QString shelf;
    std::vector<TSeen> seen;
    // Runs parallel to seen: entry i is the sender's Canceled() during report i.
    std::vector<bool> canceledSeen;
    // The number of reports after which the callback terminates the run; a negative value lets it
    // run to its end.
    int cancelAfter = -1;
};

TEST_F(Analysis, ReportsTheFirstTwoLinesOfEachAlbum) {
    const standins::TAlbumSpec albums[] = {
        {"0", "表層", {"舗装工", "舗装工-表層", "third"}},
        {"1", "路盤", {"舗装工", "舗装工-路盤"}},
        {"2", "区画線工", {"区画線工"}},
        {"3", "無名", {}},
        {"4", "", {"名前なし", "no name"}}, // an empty name field still makes an album
        {"5", "側溝", {"排水工", "排水工-側溝"}},
        {"6", "管渠", {"無題", "無題-無題"}},
        {"7", "擁壁", {"擁壁工"}},
    };
    for (const auto& album : albums)
        standins::AddAlbum(shelf, album);
    // Folders without "MMalbum" have no name, so their lines are not reported.
    QDir().mkpath(shelf + "/8");
    QDir().mkpath(shelf + "/9");
    testsupport::WriteFileBytes(shelf + "/9/kphotoInf.ini",
                                standins::OstrabelFiles::KPhotoInf({"隠れ", "隠れ-x"}));

    auto analizer = Analizer("第1工区");
    ASSERT_TRUE(testsupport::RunToEnd(*analizer));
    // Ten folders make each step 10 percent. The album without lines and the two nameless folders
    // still advance the progress, but with empty texts (40, 90 and 100). The third line of the
    // first album appears nowhere, and the closing report falls back to progress 0.
    const std::vector<TSeen> expected{
        {TCallbackType::aactStarted, "", "", 0},
        {TCallbackType::aactInterrim, "舗装工", "舗装工-表層", 10},
        {TCallbackType::aactInterrim, "舗装工", "舗装工-路盤", 20},
        {TCallbackType::aactInterrim, "区画線工", "", 30},
        {TCallbackType::aactInterrim, "", "", 40},
        {TCallbackType::aactInterrim, "名前なし", "no name", 50},
        {TCallbackType::aactInterrim, "排水工", "排水工-側溝", 60},
        {TCallbackType::aactInterrim, "無題", "無題-無題", 70},
        {TCallbackType::aactInterrim, "擁壁工", "", 80},
        {TCallbackType::aactInterrim, "", "", 90},
        {TCallbackType::aactInterrim, "", "", 100},
        {TCallbackType::aactFinished, "", "", 0},
    };
    EXPECT_EQ(seen, expected);

    // The wizard turns the reports into the box plan.
    TBoxItems boxes;
    for (const TSeen& report : seen)
        if (report.Type == TCallbackType::aactInterrim)
            boxes.AddAnalizedAlbum(report.First, report.Second);
    QStringList names;
    for (const TBoxItem* box : boxes.GetItems())
        names << box->DisplayName() + (box->UseBox() ? "+" : "");
    // Ten reports give six boxes: the three with an empty first line add none, and the two for 舗装工
    // share one. The plus marks boxes whose albums had a second line, so 区画線工 and 擁壁工 lack it. 無題
    // leads the list and the others follow in character code order, not in order of arrival.
    EXPECT_EQ(names, (QStringList{"無題+", "区画線工", "名前なし+", "排水工+", "擁壁工", "舗装工+"}));
}

TEST_F(Analysis, ProgressIsRoundedHalfUp) {
    for (int i = 0; i < 8; ++i)
        standins::AddAlbum(shelf, {QString::number(i), "a", {"a"}});
    auto analizer = Analizer("第1工区");
    ASSERT_TRUE(testsupport::RunToEnd(*analizer));
    QList<int32_t> progress;
    for (const TSeen& report : seen)
        if (report.Type == TCallbackType::aactInterrim)
            progress << report.Progress;
    // Eight albums put every odd step on a half: 1/8 is 12.5 and becomes 13, 5/8 is 62.5 and
    // becomes 63. Rounding halves to even would give 12 and 62, so these two values tell the
    // methods apart.
    EXPECT_EQ(progress, (QList<int32_t>{13, 25, 38, 50, 63, 75, 88, 100}));
}

TEST_F(Analysis, ACancelStopsBetweenAlbums) {
    for (int i = 0; i < 4; ++i)
        standins::AddAlbum(shelf, {QString::number(i), "a", {"A", "A-a"}});
    cancelAfter = 2; // after the started report and the first album
    auto analizer = Analizer("第1工区");
    ASSERT_TRUE(testsupport::RunToEnd(*analizer));
    EXPECT_EQ(seen, (std::vector<TSeen>{{TCallbackType::aactStarted, "", "", 0},
                                        {TCallbackType::aactInterrim, "A", "A-a", 25},
                                        {TCallbackType::aactAborted, "", "", 0}}));
    // The second report cancels after its flag was stored, hence false twice. The remaining three
    // albums go unreported, and the closing report is aactAborted in place of aactFinished.
    EXPECT_EQ(canceledSeen, (std::vector<bool>{false, false, true}));
}

TEST_F(Analysis, NoBookShelfEndsWithoutAReport) {
    // A null name and a name that no shelf carries. The list is never cleared between runs, so
    // each check also covers the runs before it.
    for (const QString& name : {QString(), QStringLiteral("第9工区")}) {
        SCOPED_TRACE(name.toStdString());
        auto analizer = Analizer(name);
        ASSERT_TRUE(testsupport::RunToEnd(*analizer));
        EXPECT_TRUE(seen.empty());
    }
    // The name was valid during SetUp, but its folder is now gone; the run must still end, without
    // even a started report.
    QDir(shelf).removeRecursively();
    auto analizer = Analizer("第1工区");
    ASSERT_TRUE(testsupport::RunToEnd(*analizer));
    EXPECT_TRUE(seen.empty());
}

} // namespace
