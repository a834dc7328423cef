#pragma once
// Tablet names that a share cannot take as they are, the station names the
// backup gives them, and a check that backs them up to the station in use
// and restores them onto another tablet: the same table for the folder
// station and the Samba share.

#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace stationtest {

struct NameFile {
    QStringList TabletParts; // below "tarvisol/kouji", one tablet name each
    QString StationPath;     // below the backup folder's "tarvisol/kouji", "/"-separated
};

struct NameCase {
    const char* What;
    std::vector<NameFile> Files;
};

const std::vector<NameCase>& NameCases();

// Backs up a third-generation tablet holding the case's files (each with
// bytes of its own) to the station, checks the files the backup folder holds,
// restores the backup onto an empty tablet and compares its files with the
// source's byte for byte. ALocal gives the local folder of a share path.
void CheckNameCase(const NameCase& ACase, const QString& AStation, const QString& ASerial,
                   const std::function<QString(const QString& sharePath)>& ALocal);

} // namespace stationtest
