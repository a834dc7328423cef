// fuzz-links: platform
// fuzz-max-len: 32768
// The Access table reader (libmdb) on damaged database files: opening the file
// and walking the masters' tables, and the saved query "qFolder" (its
// definition read from the file and evaluated; in the seeds it reads joined
// queries from other queries, one of them three times over), either reads
// rows or ends with the reader's own error, never a crash. libmdb reads from a file, so each
// input is written to one file in a folder of the run.

#include "platform/AccessDatabase.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.mdb"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        return 0;
    file.close();
    try {
        const auto database = OpenAccessDatabase(path);
        for (const QString& name :
             {QStringLiteral("KOUJIMASTER"), QStringLiteral("tMaster3"), QStringLiteral("qFolder")}) {
            try {
                const auto table = database->OpenTable(name);
                while (table->Next()) {
                    try {
                        table->AsInteger(QStringLiteral("項目ＩＤ"));
                        table->AsString(QStringLiteral("名称"));
                    } catch (const EAccessDatabaseError&) {
                        table->AsString(name == u"qFolder" ? QStringLiteral("Folder1")
                                                           : QStringLiteral("name3"));
                    }
                }
            } catch (const EAccessDatabaseError&) {
            }
        }
    } catch (const EAccessDatabaseError&) {
    }
    return 0;
}
