// Writes the stand-in authenticity module that AuthModuleUpdater carries: a
// DLL image with nothing in it but a version resource, which is all the
// updater ever reads of the module.
//
//   make_jacic_module <output file> <file version>

#include "PeImageBuilder.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <cstdio>

namespace {

constexpr uint32_t JapaneseUnicode = 0x0411 | 0x04B0u << 16;

QByteArray ModuleImage(const QString& fileVersion) {
    petest::TVersionSpec spec;
    spec.Translations = {JapaneseUnicode};
    spec.Tables = {{QStringLiteral("041104b0"),
                    {{QStringLiteral("FileDescription"), QStringLiteral("JACIC CheckHash (stand-in)")},
                     {QStringLiteral("FileVersion"), fileVersion},
                     {QStringLiteral("InternalName"), QStringLiteral("JACIC_CheckHash")},
                     {QStringLiteral("OriginalFilename"), QStringLiteral("JACIC_CheckHash.dll")},
                     {QStringLiteral("ProductName"), QStringLiteral("JACIC CheckHash")},
                     {QStringLiteral("ProductVersion"), fileVersion}}}};
    petest::TPeOptions options;
    options.VersionData = petest::VersionBlock(spec);
    options.Dll = true;
    return petest::BuildPe(options).Bytes;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3 || args[2].isEmpty()) {
        std::fprintf(stderr, "usage: make_jacic_module <output file> <file version>\n");
        return 2;
    }
    QSaveFile file(args[1]);
    const QByteArray image = ModuleImage(args[2]);
    if (!file.open(QIODevice::WriteOnly) || file.write(image) != image.size() || !file.commit()) {
        std::fprintf(stderr, "make_jacic_module: %s: %s\n", qPrintable(args[1]),
                     qPrintable(file.errorString()));
        return 1;
    }
    return 0;
}
