/*
 * Opens the tablet's storage without letting a failure to connect escape, words the message for
 * photos that could not be copied, and logs a run's start and end under the caller's class name.
 */
#include "padlink/UnitPhotoImportRun.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"

namespace PhotoImportRun {

namespace {

namespace RunText {
const char16_t* const PhotosMissing = u"%d 枚の写真を端末から読み込めませんでした。\r\n"
                                      u"端末の接続を確かめてから、もう一度読み込んでください。";
const char16_t* const Started = u"started.";
const char16_t* const Finished = u"finished.";
const char16_t* const Aborted = u"aborted.";
const char16_t* const Failed = u"failed.(%s)";
} // namespace RunText

} // namespace

bool TryConnect(TWPDStorage& AStorage) {
    try {
        return AStorage.Connect();
    } catch (const std::exception&) {
        // Connect in the header throws its own error type on this result, so a refusal and an
        // exception look alike to its caller.
        return false;
    }
}

QString PhotosMissingMessage(int AFailedPhotoCount) {
    return Format(RunText::PhotosMissing, {AFailedPhotoCount});
}

void LogStarted(const QString& AClassName) {
    AddLog(AClassName, QString::fromUtf16(RunText::Started));
}

TRunEnd LogEnd(const QString& AClassName, const QString& AErrorMessage, bool ACanceled) {
    // The message outranks the cancel flag: a run that was canceled and also failed is logged as
    // failed.
    if (!AErrorMessage.isEmpty()) {
        AddLog(AClassName, Format(RunText::Failed, {AErrorMessage}));
        return TRunEnd::reFailed;
    }
    if (ACanceled) {
        AddLog(AClassName, QString::fromUtf16(RunText::Aborted));
        return TRunEnd::reAborted;
    }
    AddLog(AClassName, QString::fromUtf16(RunText::Finished));
    return TRunEnd::reFinished;
}

} // namespace PhotoImportRun
