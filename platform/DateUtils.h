#pragma once
// The platform's date-time: days since 1899-12-30 as a double, the fraction
// being the time of day, always in local (wall-clock) time.

#include <QDateTime>
#include <QString>
#include <cstdint>

using TDateTime = double;

inline constexpr double UnixDateDelta = 25569.0; // 1970-01-01 as a TDateTime
inline constexpr double MSecsPerDay = 86400000.0;
// Tablet times are Japan time: a fixed +9 hours, whatever the machine's zone.
inline constexpr int64_t TabletZoneOffsetMs = 9LL * 3600 * 1000;

// The current local time. Tests replace the clock with SetNowForTesting.
TDateTime Now();
void SetNowForTesting(const QDateTime& fixedLocalTime); // invalid QDateTime restores the real clock

TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int msec = 0);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec);

// Wall-clock conversions between TDateTime and QDateTime (the zone is not applied).
TDateTime QDateTimeToDateTime(const QDateTime& local);
QDateTime DateTimeToQDateTime(TDateTime dt);

// Unix milliseconds to the machine's wall-clock time, and back, through the C
// library's zone, which is read once per process (Qt's local conversions read
// the zone file again each time, which a loop over many files feels). The way
// back gives false for a time out of range.
TDateTime UnixMsToLocalDateTime(int64_t unixMs);
bool LocalDateTimeToUnixMs(TDateTime dt, int64_t& unixMs);

// Unix milliseconds of a tablet to the wall-clock time in Japan, and back.
TDateTime TabletUnixMsToDateTime(int64_t unixMs);
int64_t DateTimeToTabletUnixMs(TDateTime dt);

// The platform's FormatDateTime: yyyy yy mm m dd d hh h nn n ss s zzz z,
// "quoted" or 'quoted' literals, every other character as it is.
QString FormatDateTime(QStringView format, TDateTime dt);
