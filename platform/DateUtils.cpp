/*
 * Converts between TDateTime, a count of days since 1899-12-30 with the time as a fraction, and
 * calendar fields, QDateTime and Unix milliseconds, and formats such values as text. Conversions
 * meet in EncodeDateTime and DecodeDateTime, which work to the millisecond. System local time
 * comes from the C library's zone rules, while tablet time uses a fixed offset. The clock can be
 * pinned to a set time, guarded by a mutex.
 */
#include "platform/DateUtils.h"

#include <QMutex>
#include <cmath>
#include <ctime>

namespace {
QMutex clockLock;
// While invalid, as at the start, Now reads the real clock.
QDateTime fixedNow;

// Whole milliseconds since 1899-12-30, rounded like the platform does.
int64_t ToMilliseconds(TDateTime dt) {
    // Rounding rather than truncating keeps a fraction that a double holds slightly too low from
    // losing a millisecond.
    return int64_t(std::llround(dt * MSecsPerDay));
}

const QDate& Epoch() {
    static const QDate epoch(1899, 12, 30);
    return epoch;
}
} // namespace

TDateTime Now() {
    QMutexLocker lock(&clockLock);
    if (fixedNow.isValid())
        return QDateTimeToDateTime(fixedNow);
    return UnixMsToLocalDateTime(QDateTime::currentMSecsSinceEpoch());
}

void SetNowForTesting(const QDateTime& fixedLocalTime) {
    QMutexLocker lock(&clockLock);
    fixedNow = fixedLocalTime;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec) {
    // Noon on 1900-01-01 is 2 days after the epoch plus half a day, so 2.5.
    const qint64 days = Epoch().daysTo(QDate(year, month, day));
    const double time = ((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec;
    return double(days) + time / MSecsPerDay;
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec) {
    const int64_t ms = ToMilliseconds(dt);
    int64_t days = ms / 86400000;
    int64_t rest = ms % 86400000;
    // Division truncates towards zero, so times before the epoch need a borrowed day: -0.25 gives
    // a rest of -21600000, which becomes 64800000 with days at -1, that is 1899-12-29 18:00.
    if (rest < 0) {
        rest += 86400000;
        --days;
    }
    const QDate date = Epoch().addDays(days);
    year = date.year();
    month = date.month();
    day = date.day();
    hour = int(rest / 3600000);
    minute = int(rest / 60000 % 60);
    second = int(rest / 1000 % 60);
    msec = int(rest % 1000);
}

TDateTime QDateTimeToDateTime(const QDateTime& local) {
    // Takes the date and time fields as they stand; the zone of the value is not considered.
    const QDate d = local.date();
    const QTime t = local.time();
    return EncodeDateTime(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec());
}

QDateTime DateTimeToQDateTime(TDateTime dt) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

TDateTime UnixMsToLocalDateTime(int64_t unixMs) {
    int64_t ms = unixMs % 1000;
    // Keeps the milliseconds in 0 to 999 before 1970 too: -1 becomes second -1 with 999 ms.
    if (ms < 0)
        ms += 1000;
    const time_t seconds = time_t((unixMs - ms) / 1000);
    tm local{};
    if (!localtime_r(&seconds, &local))
        return 0;
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                          local.tm_sec, int(ms));
}

bool LocalDateTimeToUnixMs(TDateTime dt, int64_t& unixMs) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    tm wall{};
    wall.tm_year = y - 1900;
    wall.tm_mon = mo - 1;
    wall.tm_mday = d;
    wall.tm_hour = h;
    wall.tm_min = mi;
    wall.tm_sec = s;
    // The wall-clock time read as UTC, less the zone's offset at that moment
    // (asked again where the offset changes in between).
    const time_t asUtc = timegm(&wall);
    // timegm returns -1 on failure but also for 1969-12-31 23:59:59, so that day is exempt from
    // the test.
    if (asUtc == time_t(-1) && !(y == 1969 && mo == 12 && d == 31))
        return false;
    tm local{};
    // This first lookup treats the wall time as an instant, which can fall on the wrong side of a
    // zone change. The second uses the estimate made from it, which lies closer to the real
    // moment.
    if (!localtime_r(&asUtc, &local))
        return false;
    time_t seconds = asUtc - local.tm_gmtoff;
    if (!localtime_r(&seconds, &local))
        return false;
    seconds = asUtc - local.tm_gmtoff;
    unixMs = int64_t(seconds) * 1000 + ms;
    return true;
}

TDateTime TabletUnixMsToDateTime(int64_t unixMs) {
    // The system's zone is not asked, so the result does not depend on the machine's settings.
    return UnixDateDelta + double(unixMs + TabletZoneOffsetMs) / MSecsPerDay;
}

int64_t DateTimeToTabletUnixMs(TDateTime dt) {
    // Rounds to whole milliseconds before taking the offset off, which absorbs the error of the
    // fraction.
    return ToMilliseconds(dt - UnixDateDelta) - TabletZoneOffsetMs;
}

QString FormatDateTime(QStringView format, TDateTime dt) {
    int y, mo, d, h, mi, s, ms;
    DecodeDateTime(dt, y, mo, d, h, mi, s, ms);
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    QString out;
    const int n = int(format.size());
    int i = 0;
    // Measures the run of one letter, ignoring case; its length selects the padding.
    auto run = [&](QChar c) {
        int count = 0;
        while (i + count < n && format[i + count].toLower() == c)
            ++count;
        return count;
    };
    while (i < n) {
        const QChar c = format[i].toLower();
        if (format[i] == u'"' || format[i] == u'\'') {
            const QChar quote = format[i];
            int end = int(format.indexOf(quote, i + 1));
            // An unclosed quote takes in the rest of the format.
            if (end < 0)
                end = n;
            out += format.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        const int count = run(c);
        switch (c.unicode()) {
        case u'y':
            // One or two letters give a two-digit year, more give at least four digits: 1900 is
            // "00" or "1900".
            out += count <= 2 ? two(y % 100) : QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0'));
            break;
        // This letter is the month wherever it stands; minutes are written with n, so "hh:nn"
        // gives "12:00" for 2.5.
        case u'm':
            out += count >= 2 ? two(mo) : QString::number(mo);
            break;
        case u'd':
            out += count >= 2 ? two(d) : QString::number(d);
            break;
        case u'h':
            out += count >= 2 ? two(h) : QString::number(h);
            break;
        case u'n':
            out += count >= 2 ? two(mi) : QString::number(mi);
            break;
        case u's':
            out += count >= 2 ? two(s) : QString::number(s);
            break;
        case u'z':
            out += count >= 3 ? QStringLiteral("%1").arg(ms, 3, 10, QLatin1Char('0')) : QString::number(ms);
            break;
        default:
            // Other characters are copied from the format itself, so they keep their case.
            out += format.mid(i, count > 0 ? count : 1);
            i += count > 0 ? count : 1;
            continue;
        }
        i += count;
    }
    return out;
}
