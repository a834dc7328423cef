#pragma once
// The album program's classification masters as Access files, written by the
// tests' Jet 4 writer with the tables and columns the album program keeps (and
// a column the readers do not use, as the real masters have more).

#include "JetDatabaseWriter.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace masters {

// One row of an id/parent-id master; a null parent id is an invalid QVariant.
struct TTreeRow {
    int Id;
    QVariant ParentId;
    QString Name;
};

// "KOUJIMASTER.MDB" with the table "KOUJIMASTER" (a bookshelf folder).
void WriteKoujiMaster(const QString& folder, const QList<TTreeRow>& rows);
// "建築.MDB" with the table "営繕撮影対象" (an album install folder).
void WriteEizenMaster(const QString& folder, const QList<TTreeRow>& rows);

struct TKubunRow {
    int Code1;
    int Code3;
    QString Name3;
};
// "分類.MDB" with the table "tMaster3".
void WriteKubunMaster(const QString& folder, const QList<TKubunRow>& rows);

struct TKoushuKindRow {
    int Type1;
    int Type2;
    int Code1;
};
struct TKoushuFolderRow {
    int Code1;
    QString Folder1;
    QString Folder2;
    QString Folder3;
};
// "工種.mdb" with the tables "tFolder1" and "qFolder"; with folderAsQuery
// "qFolder" is a saved select query giving the same rows from a table of
// its own.
void WriteKoushuMaster(const QString& folder, const QList<TKoushuKindRow>& kinds,
                       const QList<TKoushuFolderRow>& folders, bool folderAsQuery = false);

} // namespace masters
