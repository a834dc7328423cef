#include "kokuban/UnitKokubanThumbsnailMaker.h"
#include "kokuban/UnitKokubanTmplCache.h"
#include "kokuban/UnitKokubanTmplUpdator.h"
#include "platform/Bitmap.h"

#include "TestSupport.h"
#include "WorkerChecks.h"

#include <gtest/gtest.h>

namespace {

using testsupport::TMadeWorker;
using testsupport::TWorkerKind;

// Both blackboard workers let the form that started them go in the middle of
// the run, and tell afterwards that they were asked to stop.
TEST(KokubanWorkers, LetTheirFormsGoAndKeepTheirCancelFlag) {
    testsupport::IsolatedHome home;
    ClearTmplCacheForTesting();
    // A thumbnail already made is reported at once.
    TTmplCacheItem* cached = FindTmplCacheItem(7, 1, QStringLiteral("https://example.invalid/7.xml"),
                                               QStringLiteral("https://example.invalid/7.png"), true);
    ASSERT_TRUE(AddTmplCacheImage(cached, NewBitmap24(20, 20)));

    const std::vector<TWorkerKind> kinds = {
        {"template update from the tablet",
         [](QObject* owner, std::function<void()> reported) {
             auto* worker = new TKokubanTmplUpdator(
                 QStringLiteral("\\\\?\\usb#vid_0000&pid_0000#unplugged"),
                 [reported](auto&&...) { reported(); }, owner);
             return TMadeWorker{worker, nullptr};
         }},
        {"offered template thumbnails",
         [cached](QObject* owner, std::function<void()> reported) {
             auto* worker = new TKokubanThumbsnailMaker([reported](auto&&...) { reported(); }, owner);
             worker->SetNextItems({cached});
             return TMadeWorker{worker, nullptr};
         }},
    };
    testsupport::ExpectWorkersLetTheirFormsGo(kinds);
    ClearTmplCacheForTesting();
}

} // namespace
