/*
 * Runs the storage analizer against a simulated tablet and checks the result it leaves in
 * StorageInfo. A failed run is still expected to finish normally, so callers tell the outcomes
 * apart by FDone, with the cause found only in the log.
 */
#include "padlink/UnitDeviceStorageAnalizer.h"

#include "standins/TabletAppSimulator.h"

#include "UpdateTestSupport.h"

#include <gtest/gtest.h>

namespace {

class DeviceStorageAnalizerTest : public testsupport::WebTest {};

TEST_F(DeviceStorageAnalizerTest, ReadsTheTabletsStorage) {
    standins::TabletAppSimulator tablet({.Capacity = 64ull << 30});
    TDeviceStorageAnalizer analizer;
    analizer.SetDevicePnpId(tablet.PnpId());
    ASSERT_TRUE(testsupport::RunToEnd(analizer));
    EXPECT_TRUE(analizer.StorageInfo().FDone);
    // 64 shifted left by 30 is 68,719,476,736 bytes, too large for 32 bits, hence the ull literal
    // and the int64_t cast.
    EXPECT_EQ(analizer.StorageInfo().FCapacity, int64_t(64ull << 30));
    EXPECT_GT(analizer.StorageInfo().FFreeSpace, 0);
}

TEST_F(DeviceStorageAnalizerTest, FailuresOnlyReachTheLog) {
    const struct {
        QString PnpId;
        QString Entry;
    } cases[] = {
        {"", "TDeviceStorageAnalizer\tfailed (EDeviceStorageAnalizer is raised : DevicePnpId is empty.)"},
        {"folder#gone", "TDeviceStorageAnalizer\tfailed (EWPDUtilError is raised : "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.PnpId.toStdString());
        // Both cases write to the fixture's one log, so the count taken here lets mid() drop
        // entries from earlier runs.
        const int before = int(Log.Entries().size());
        TDeviceStorageAnalizer analizer;
        analizer.SetDevicePnpId(c.PnpId);
        ASSERT_TRUE(testsupport::RunToEnd(analizer));
        EXPECT_FALSE(analizer.StorageInfo().FDone);
        EXPECT_EQ(analizer.StorageInfo().FCapacity, 0);
        const QStringList entries = Log.Entries().mid(before);
        ASSERT_EQ(entries.size(), 1) << entries.join("\n").toStdString();
        // Only the prefix is compared, which leaves the second case's exception message open after
        // the colon.
        EXPECT_TRUE(entries[0].startsWith(c.Entry)) << entries[0].toStdString();
    }
}

} // namespace
