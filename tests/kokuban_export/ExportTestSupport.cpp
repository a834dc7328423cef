#include "ExportTestSupport.h"

#include "Log/UnitCorvelLogFile.h"
#include "WPD/WPDStorage.h"
#include "kokuban/export/UnitKokubanExportUtils.h"
#include "platform/DateUtils.h"
#include "platform/Encoding.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>

namespace exporttest {

namespace {
const QString LogName = QStringLiteral("export.log");
const QString Filler = QStringLiteral("filler.bin");
} // namespace

FixedClock::FixedClock(const QDateTime& start) : FNow(start) {
    // A stamp of another moment, so the first stamp at the new time gets no counter.
    SetNowForTesting(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    KokubanExport::NextFileStamp();
    SetNowForTesting(FNow);
}

FixedClock::~FixedClock() {
    SetNowForTesting(QDateTime());
}

void FixedClock::Advance(int seconds) {
    FNow = FNow.addSecs(seconds);
    SetNowForTesting(FNow);
}

ScopedLog::ScopedLog() {
    StartLogFile(FDir.Path(), LogName);
}

ScopedLog::~ScopedLog() {
    EndLogFile();
}

QStringList ScopedLog::Entries() const {
    // The log is UTF-16LE after its byte-order mark; each entry starts with its time and a tab.
    const QString text =
        TEncoding::Unicode()->GetString(testsupport::ReadFileBytes(FDir.File(LogName)).mid(2));
    QStringList entries;
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (line.contains(u'\t'))
            entries << line.section(u'\t', 1);
    return entries;
}

bool RunToEnd(QThread& thread) {
    QEventLoop loop;
    QObject::connect(&thread, &QThread::finished, &loop, &QEventLoop::quit);
    // Only a guard against a hanging thread; a normal run ends long before.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    thread.start();
    loop.exec();
    return thread.wait(QDeadlineTimer(120000));
}

std::unique_ptr<TKokubanDataItem> MakeBoard(int32_t type, const QString& kouji, const QString& remark) {
    auto board = std::make_unique<TKokubanDataItem>();
    board->SetKokubanType(type);
    board->SetKoujiName(kouji);
    board->SetValue(QStringLiteral("KoujiComment"), remark);
    return board;
}

int64_t FreeSpace(const QString& pnpId) {
    return TWPDStorage::GetWpdStorageInfo(pnpId).FFreeSpace;
}

void SetFreeSpace(standins::TabletAppSimulator& tablet, int64_t bytes) {
    FreeFiller(tablet);
    const int64_t free = FreeSpace(tablet.PnpId());
    ASSERT_GE(free, bytes) << "the tablet's capacity is too small for the test";
    tablet.Put(Filler, QByteArray(qsizetype(free - bytes), 'f'));
    ASSERT_EQ(FreeSpace(tablet.PnpId()), bytes);
}

void FreeFiller(standins::TabletAppSimulator& tablet) {
    if (tablet.Exists(Filler))
        tablet.Remove(Filler);
}

} // namespace exporttest
