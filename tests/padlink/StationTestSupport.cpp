#include "StationTestSupport.h"

#include "Log/UnitCorvelLogFile.h"
#include "padlink/UnitTarvStationUtils.h"
#include "platform/DateUtils.h"
#include "platform/Encoding.h"

#include <QDir>

namespace stationtest {

namespace {
const QString LogName = QStringLiteral("station.log");
}

FolderStation::FolderStation() : FFs(std::make_shared<TFolderStationFileSystem>(FDir.Path())) {
    QDir().mkpath(FDir.Path() + QStringLiteral("/10.20.30.40/Tarv_And"));
    TTarvStationUtils::RegistFixedIPAddress(StationName(), QStringLiteral("10.20.30.40"));
    FRegistration = std::make_unique<TRegisteredStationFileSystem>(FFs);
}

FolderStation::~FolderStation() = default;

QString FolderStation::Local(const QString& relative) const {
    return FDir.Path() + QStringLiteral("/10.20.30.40/Tarv_And/") + relative;
}

FixedClock::FixedClock(const QDateTime& now) {
    Set(now);
}

FixedClock::~FixedClock() {
    SetNowForTesting(QDateTime());
}

void FixedClock::Set(const QDateTime& now) {
    SetNowForTesting(now);
}

LogCapture::LogCapture() {
    StartLogFile(FDir.Path(), LogName);
}

LogCapture::~LogCapture() {
    EndLogFile();
}

QString LogCapture::Text() const {
    return TEncoding::Unicode()->GetString(testsupport::ReadFileBytes(FDir.File(LogName)).mid(2));
}

} // namespace stationtest
