// The wait for the album builder: it lasts while the builder runs, tells the
// watches that the builder is still working, and a caller asked to stop stops
// waiting while the builder runs on to its end.

#include "album/UnitMMAlbumBuilder.h"

#include "OstrabelTestWaits.h"
#include "TestSupport.h"
#include "album/UnitOstrabelBookShelf.h"
#include "standins/OstrabelAppStandin.h"

#include <QDir>
#include <QMutex>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

namespace {

using standins::TAlbumBuilderProgram;
using testsupport::IsolatedHome;
using testsupport::TempDir;

constexpr int Limit = 60000;

class MMAlbumBuilderWait : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(shelf);
        testsupport::WriteFileBytes(shelf + "/BKSPROF.DAT", "[common]\r\nbksname=x\r\n");
        // Busy until the test lets it go: longer than the short longest wait whatever the machine's speed.
        builder.WriteScript(QStringLiteral(R"({"UntilFile": "%1"})").arg(release).toUtf8());
    }
    void TearDown() override {
        Release();
        if (worker)
            worker->wait();
    }

    // CreateAlbum on a thread of its own.
    void StartWorker() {
        worker.reset(QThread::create([this] { result = TMMAlbumBuilder::CreateAlbum(shelf, "新しいアルバム"); }));
        worker->start();
    }
    void Release() { testsupport::WriteFileBytes(release, "go"); }
    bool AlbumMade() const { return !ListSubFolders(shelf).isEmpty(); }
    int Heard() {
        QMutexLocker locker(&lock);
        return int(heard.size());
    }

    IsolatedHome home;
    TempDir programFolder;
    testsupport::ScopedCommandLine commandLine{{programFolder.File("TarvisolConnect")}};
    TAlbumBuilderProgram builder{programFolder.Path()};
    TFastOstrabelWaits waits{50, 5, 2, /*longestWaitMs*/ 40};
    const QString shelf = home.Path() + "/本棚";
    const QString release = home.Path() + "/release";
    QMutex lock;
    std::vector<std::pair<QThread*, int64_t>> heard;
    TMMAlbumBuilder::TStillWorkingWatch watch{[this](QThread* thread, int64_t elapsed) {
        QMutexLocker locker(&lock);
        heard.emplace_back(thread, elapsed);
    }};
    std::unique_ptr<QThread> worker;
    std::atomic<int32_t> result{-2};
};

TEST_F(MMAlbumBuilderWait, LastsWhileTheBuilderRunsAndSaysItIsStillWorking) {
    StartWorker();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Heard() >= 3; }, Limit));
    EXPECT_FALSE(worker->isFinished());
    EXPECT_FALSE(AlbumMade());
    {
        QMutexLocker locker(&lock);
        for (size_t i = 0; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].first, worker.get());
            EXPECT_GE(heard[i].second, 40 * int64_t(i + 1));
        }
    }
    Release();
    ASSERT_TRUE(worker->wait(Limit));
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(AlbumMade());
}

TEST_F(MMAlbumBuilderWait, ACallerAskedToStopStopsWaitingAndTheBuilderRunsToItsEnd) {
    StartWorker();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Heard() >= 1; }, Limit));
    worker->requestInterruption();
    ASSERT_TRUE(worker->wait(Limit));
    EXPECT_EQ(result, -1);
    // The builder has not ended: it runs on, waits to be let go, and then makes its album.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return builder.Runs().size() == 1u; }, Limit));
    EXPECT_FALSE(AlbumMade());
    Release();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return AlbumMade(); }, Limit));
}

// While a builder works in a bookshelf, the bookshelf and what is inside it
// count as worked in, also after its caller stopped waiting; a folder that
// merely starts with the same letters does not.
TEST_F(MMAlbumBuilderWait, TheFolderABuilderWorksInIsKnownUntilItEnds) {
    QDir().mkpath(shelf + "x");
    EXPECT_FALSE(TMMAlbumBuilder::WorksIn(shelf));
    StartWorker();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Heard() >= 1; }, Limit));
    worker->requestInterruption();
    ASSERT_TRUE(worker->wait(Limit));
    EXPECT_EQ(result, -1);
    const std::pair<QString, bool> folders[] = {
        {shelf, true},
        {shelf + "/", true},
        {home.Path() + "/./本棚", true},
        {home.Path(), true}, // the bookshelf lies inside it
        {shelf + "/data1", false},
        {shelf + "x", false},
        {QString(), false},
    };
    for (const auto& [folder, works] : folders) {
        SCOPED_TRACE(folder.toStdString());
        EXPECT_EQ(TMMAlbumBuilder::WorksIn(folder), works);
    }
    Release();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !TMMAlbumBuilder::WorksIn(shelf); }, Limit));
    EXPECT_TRUE(AlbumMade());
}

} // namespace
