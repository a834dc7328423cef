#pragma once
// What the photo imports of both tablet generations share: the connected
// storage of the tablet, the message of a run that left photos on the tablet,
// how a run's end is logged, and the functions tests put in for the PC's own.

#include "platform/Exceptions.h"
#include "platform/SysUtils.h"

#include <QString>
#include <exception>
#include <mutex>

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
// "<class> raised : <message>".
QString RaisedMessage(const std::exception& AError);

void LogStarted(const QString& AClassName);

enum class TRunEnd { reFinished, reAborted, reFailed };
// Logs the end of a run: failed with its error message when there is one,
// else aborted when it was canceled, else finished.
TRunEnd LogEnd(const QString& AClassName, const QString& AErrorMessage, bool ACanceled);

// A function that tests may put in for the PC's own; empty means the PC's.
// Any thread may read it while a test sets it.
template <typename Proc> class TProcForTesting {
public:
    void Set(Proc AProc) {
        std::lock_guard lock(FLock);
        FProc = std::move(AProc);
    }
    Proc Get() const {
        std::lock_guard lock(FLock);
        return FProc;
    }

private:
    mutable std::mutex FLock;
    Proc FProc;
};

} // namespace PhotoImportRun
