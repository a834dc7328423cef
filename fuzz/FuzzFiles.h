#pragma once
// The file a fuzz target hands its input over in. A file that cannot be
// written ends the run: the target would otherwise test nothing and pass.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <cstdint>
#include <cstdlib>

// Replaces the file with the bytes.
inline void WriteFuzzFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        std::abort();
}

// Replaces the file with the fuzz input.
inline void WriteFuzzFile(const QString& path, const uint8_t* data, size_t size) {
    WriteFuzzFile(path, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
}
