/*
 * Turns plain row lists into small Access databases for the album tests. Column layouts and rows
 * are put together in memory as TJetTable values, handed to a TJetDatabaseWriter and saved in the
 * given folder under a fixed file name, so a second call for the same folder writes to the same
 * path again. The two id/parent-id masters share one helper and differ in file and table name. The
 * koushu master can carry its folder rows as a plain table or as a saved query, and both forms go
 * to the same file.
 */
#include "ClassificationMasters.h"

namespace masters {

namespace {

using testsupport::TJetColumnType;
using testsupport::TJetDatabaseWriter;
using testsupport::TJetRow;
using testsupport::TJetTable;

void WriteTreeMaster(const QString& path, const QString& table, const QList<TTreeRow>& rows) {
    TJetTable master{table,
                     {{"項目ＩＤ", TJetColumnType::Long},
                      {"親ＩＤ", TJetColumnType::Long},
                      {"名称", TJetColumnType::Text},
                      {"表示順", TJetColumnType::Integer}},
                     {}};
    // The last cell is the number of rows stored before this one, so 表示順 counts 0, 1, 2 in the
    // order of the caller's list.
    for (const TTreeRow& row : rows)
        master.Rows << TJetRow{row.Id, row.ParentId, row.Name, int(master.Rows.size())};
    TJetDatabaseWriter writer;
    writer.AddTable(master);
    writer.Save(path);
}

} // namespace

void WriteKoujiMaster(const QString& folder, const QList<TTreeRow>& rows) {
    WriteTreeMaster(folder + "/KOUJIMASTER.MDB", "KOUJIMASTER", rows);
}

void WriteEizenMaster(const QString& folder, const QList<TTreeRow>& rows) {
    WriteTreeMaster(folder + "/建築.MDB", "営繕撮影対象", rows);
}

void WriteKubunMaster(const QString& folder, const QList<TKubunRow>& rows) {
    TJetTable table{"tMaster3",
                    {{"code1", TJetColumnType::Long},
                     {"code2", TJetColumnType::Long},
                     {"code3", TJetColumnType::Long},
                     {"name3", TJetColumnType::Text}},
                    {}};
    // "code2" is always 0 here; callers choose the group by Code1 and the place within it by
    // Code3.
    for (const TKubunRow& row : rows)
        table.Rows << TJetRow{row.Code1, 0, row.Code3, row.Name3};
    TJetDatabaseWriter writer;
    writer.AddTable(table);
    writer.Save(folder + "/分類.MDB");
}

void WriteKoushuMaster(const QString& folder, const QList<TKoushuKindRow>& kinds,
                       const QList<TKoushuFolderRow>& folders, bool folderAsQuery) {
    TJetTable kindTable{"tFolder1",
                        {{"type1", TJetColumnType::Integer},
                         {"type2", TJetColumnType::Integer},
                         {"code1", TJetColumnType::Long},
                         {"name1", TJetColumnType::Text}},
                        {}};
    for (const TKoushuKindRow& row : kinds)
        kindTable.Rows << TJetRow{row.Type1, row.Type2, row.Code1, QStringLiteral("工種%1").arg(row.Code1)};
    TJetDatabaseWriter writer;
    writer.AddTable(kindTable);
    if (!folderAsQuery) {
        TJetTable folderTable{"qFolder",
                              {{"code1", TJetColumnType::Long},
                               {"Folder1", TJetColumnType::Text},
                               {"Folder2", TJetColumnType::Text},
                               {"Folder3", TJetColumnType::Text}},
                              {}};
        for (const TKoushuFolderRow& row : folders)
            folderTable.Rows << TJetRow{row.Code1, row.Folder1, row.Folder2, row.Folder3};
        writer.AddTable(folderTable);
        writer.Save(folder + "/工種.mdb");
        return;
    }
    // The same rows through a query: stored last first with their place in
    // "no", a row without a name that the condition leaves out, and the
    // query's own column names as aliases.
    TJetTable names{"tFolderName",
                    {{"no", TJetColumnType::Long},
                     {"code1", TJetColumnType::Long},
                     {"name1", TJetColumnType::Text},
                     {"name2", TJetColumnType::Text},
                     {"name3", TJetColumnType::Text}},
                    {}};
    // The index is signed, so the loop ends below 0 and an empty list is skipped. Three folders
    // are stored with "no" 2, 1, 0; a reader that ignores the query's order gets them backwards.
    for (qsizetype i = folders.size() - 1; i >= 0; --i) {
        const TKoushuFolderRow& row = folders[i];
        names.Rows << TJetRow{int(i), row.Code1, row.Folder1, row.Folder2, row.Folder3};
    }
    // The invalid QVariant is stored as a null name1. With "no" at -1 such a row would come ahead
    // of the real ones if the condition did not drop it.
    for (const TKoushuKindRow& row : kinds)
        names.Rows << TJetRow{-1, row.Code1, QVariant(), "名称なし", "名称なし"};
    writer.AddTable(names);
    // The expressions reach tFolderName through its alias f, one of them in brackets, so a reader
    // has to resolve both spellings. "code1" needs no alias because the result column has the same
    // name.
    writer.AddQuery("qFolder", {{0, 1, {}, {}, {}},
                                {5, 0, {}, "tFolderName", "f"},
                                {6, 0, "f.code1", {}, {}},
                                {6, 0, "f.name1", "Folder1", {}},
                                {6, 0, "[f].[name2]", "Folder2", {}},
                                {6, 0, "f.name3", "Folder3", {}},
                                {8, 0, "((f.name1) Is Not Null)", {}, {}},
                                {11, 0, "f.no", {}, {}}});
    writer.Save(folder + "/工種.mdb");
}

} // namespace masters
