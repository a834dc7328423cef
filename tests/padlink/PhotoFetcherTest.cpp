/*
 * Checks how TPhotoFetcher reads planned photos ahead into a work folder and hands them over on
 * request. The fixture supplies a test tablet with six photos and counts both the reads on the
 * device and the files waiting on the PC. As the fetching runs in the background, tests wait for a
 * count before they rely on it.
 */
#include "padlink/UnitPhotoFetcher.h"

#include "WPD/WPDStorage.h"

#include "TestSupport.h"
#include "TestTablet.h"

#include <QDir>
#include <atomic>
#include <gtest/gtest.h>

namespace {

using Op = TFolderDeviceOperation;

class PhotoFetcher : public ::testing::Test {
protected:
    PhotoFetcher() {
        // Length and letter differ from photo to photo: photo 2 is 102 times 'c', so a mixed-up
        // file is noticed.
        for (int i = 0; i < 6; ++i)
            FTablet.Put(QString("Internal/DCIM/%1.jpg").arg(i), QByteArray(100 + i, char('a' + i)));
        FStorage.Connect();
        const QString dcim = FStorage.FindRootFolderId("DCIM");
        for (int i = 0; i < 6; ++i)
            FIds << FStorage.FindSubFileId(dcim, QString("%1.jpg").arg(i));
    }
    std::vector<TPhotoFetcher::TPlanned> Plan(std::initializer_list<int> photos) const {
        std::vector<TPhotoFetcher::TPlanned> plan;
        // The planned size matches the bytes stored above.
        for (int i : photos)
            plan.push_back({FIds[i], 100 + i});
        return plan;
    }
    int Reads() const { return FTablet.Device()->Calls(Op::ReadObject); }
    // Temporary files in the work folder.
    int Waiting() const { return int(QDir(FWork.Path()).entryList(QDir::Files | QDir::Hidden).size()); }
    // The fetched file belongs to the local object and goes with it, so a photo that was taken no
    // longer counts as waiting.
    QByteArray Take(TPhotoFetcher& fetcher, int i) {
        TFetchedPhotoFile file;
        EXPECT_TRUE(fetcher.Fetch(FStorage, FIds[i], FWork.Path(), file));
        return file.Head();
    }

    testsupport::TestTablet FTablet;
    // Must stay below FTablet, whose id it needs when it is initialised.
    TWPDStorage FStorage{FTablet.PnpId()};
    QStringList FIds;
    testsupport::TempDir FWork;
};

TEST_F(PhotoFetcher, FetchesThePlanAheadAndHandsItOverInOrder) {
    TPhotoFetcher fetcher(FStorage, FWork.Path(), [](int64_t) { return true; });
    fetcher.Plan(Plan({0, 1, 2, 3, 4, 5}));
    // No more than a few photos wait in the work folder.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Reads() == 4; }));
    EXPECT_EQ(Waiting(), 4);
    EXPECT_EQ(Take(fetcher, 0), QByteArray(100, 'a'));
    // Photo 1 is passed by: it is dropped, and what comes after it still arrives.
    EXPECT_EQ(Take(fetcher, 2), QByteArray(102, 'c'));
    EXPECT_EQ(Take(fetcher, 5), QByteArray(105, 'f'));
    EXPECT_EQ(Reads(), 6);
    EXPECT_EQ(Waiting(), 0);
    // A photo outside the plan is fetched when asked.
    EXPECT_EQ(Take(fetcher, 1), QByteArray(101, 'b'));
    // Photo 1 was dropped earlier, so it costs a second read.
    EXPECT_EQ(Reads(), 7);
}

TEST_F(PhotoFetcher, ANewPlanOrTheEndDropsWhatWaits) {
    {
        TPhotoFetcher fetcher(FStorage, FWork.Path(), [](int64_t) { return true; });
        fetcher.Plan(Plan({0, 1}));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Waiting() == 2; }));
        fetcher.Plan(Plan({3}));
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Reads() == 3; }));
        EXPECT_EQ(Take(fetcher, 3), QByteArray(103, 'd'));
        fetcher.Plan(Plan({4, 5}));
        // Photos 4 and 5 are never taken; the end of the scope has to remove them.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Reads() == 5; }));
    }
    EXPECT_EQ(Waiting(), 0);
}

TEST_F(PhotoFetcher, NothingIsFetchedAheadWithoutRoomOnThePc) {
    std::atomic<int> room{1};
    // The first question finds 1 and is granted; the second finds 0, is refused and leaves -1. A
    // negative value therefore shows that the refusal has happened.
    TPhotoFetcher fetcher(FStorage, FWork.Path(), [&](int64_t) { return room-- > 0; });
    fetcher.Plan(Plan({0, 1, 2}));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return room < 0; }));
    EXPECT_EQ(Reads(), 1);
    EXPECT_EQ(Take(fetcher, 0), QByteArray(100, 'a'));
    // The rest come only when asked.
    EXPECT_EQ(Take(fetcher, 1), QByteArray(101, 'b'));
    EXPECT_EQ(Reads(), 2);
}

TEST_F(PhotoFetcher, AFailedFetchAheadIsAFailedFetch) {
    FTablet.Device()->AddFault({Op::ReadObject, 0, 1, 10});
    TPhotoFetcher fetcher(FStorage, FWork.Path(), [](int64_t) { return true; });
    fetcher.Plan(Plan({0}));
    TFetchedPhotoFile file;
    // The failure from the background reaches the caller here, with no path set and no partial
    // file left behind.
    EXPECT_FALSE(fetcher.Fetch(FStorage, FIds[0], FWork.Path(), file));
    EXPECT_TRUE(file.Path().isEmpty());
    EXPECT_EQ(Waiting(), 0);
}

} // namespace
