#pragma once
// What the photo imports of both tablet generations share: the connected
// storage of the tablet, the message of a run that left photos on the tablet,
// and how a run's end is logged.

#include "platform/Exceptions.h"
#include "platform/ProcForTesting.h"
#include "platform/SysUtils.h"

#include <QString>

class TWPDStorage;

namespace PhotoImportRun {

namespace Text {
inline const char16_t* const ConnectFailed = u"Connect Storage failed.";
} // namespace Text

// Whether the storage opens; a failure to open counts as no.
bool TryConnect(TWPDStorage& AStorage);

// Connects the storage; a tablet that does not open raises EError.
template <typename EError> void Connect(TWPDStorage& AStorage) {
    if (!TryConnect(AStorage))
        throw EError(QString::fromUtf16(Text::ConnectFailed));
}

// The error message of a run that could not copy that many photos.
QString PhotosMissingMessage(int AFailedPhotoCount);

void LogStarted(const QString& AClassName);

enum class TRunEnd { reFinished, reAborted, reFailed };
// Logs the end of a run: failed with its error message when there is one,
// else aborted when it was canceled, else finished.
TRunEnd LogEnd(const QString& AClassName, const QString& AErrorMessage, bool ACanceled);

} // namespace PhotoImportRun
