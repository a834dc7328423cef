// Downloading one update file: how a download that hardly moves ends.

#include "padlink/UnitUpdateDownload.h"

#include "foundation/UnitAppConfig.h"
#include "platform/SysUtils.h"

#include "UpdateTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using Outcome = UpdateDownload::TDownloadOutcome;
using testsupport::TServerReply;

class UpdateDownloadTest : public updatetest::UpdateWebTest {};

// A stop is heard while no byte arrives, and an answer that trickles in under
// the speed floor for its whole time is broken off; neither leaves a file.
TEST_F(UpdateDownloadTest, AStopOrATrickleEndsTheDownload) {
    const QByteArray body(2000, 'x');
    struct Case {
        const char* Name;
        TServerReply Reply;
        bool StopOnceAsked;
        int64_t FloorBytesPerSecond;
        int FloorSeconds;
        Outcome Expected;
    } cases[] = {
        {"stopped while the answer stalls",
         {.Body = body, .StallAfter = 0},
         true,
         1000,
         60,
         Outcome::doStopped},
        {"a byte every 50 ms under a floor of 1000 bytes a second",
         {.Body = body, .TrickleMs = 50},
         false,
         1000,
         1,
         Outcome::doFailed},
        {"an answer that keeps the floor", {.Body = body}, false, 1000, 1, Outcome::doDone},
    };
    const QString folder = GetUpdaterFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Files.PutReply("/dl/file.bin", c.Reply);
        const int requestsBefore = FServer->RequestCount();
        UpdateDownload::TDownloadRequest request;
        request.Url = Url("/dl/file.bin");
        request.FilePath = CombinePath(folder, "file.bin");
        request.LogCategory = "UpdateDownloadTest";
        request.LowSpeedBytesPerSecond = c.FloorBytesPerSecond;
        request.LowSpeedSeconds = c.FloorSeconds;
        // The stop comes once the server has the request, before any byte of the body.
        if (c.StopOnceAsked)
            request.StopRequested = [&] { return FServer->RequestCount() > requestsBefore; };
        QElapsedTimer timer;
        timer.start();
        EXPECT_EQ(UpdateDownload::DownloadFile(request), c.Expected);
        // Far below the minute the stall or the trickle would otherwise take.
        EXPECT_LT(timer.elapsed(), 30000);
        EXPECT_EQ(QFile::exists(request.FilePath), c.Expected == Outcome::doDone);
        QFile::remove(request.FilePath);
    }
}

} // namespace
