// The album-program stand-in (see standins/OstrabelAppStandin.h).
//
//   ostrabel_app [--script FILE] [--journal FILE]
//   ostrabel_app --install FOLDER [BOOKSHELF]
//
// Without switches it reads "<its own path>.script.json" and writes
// "<its own path>.journal", so it runs the same when the system starts it
// without a command line from an install folder.
//
// --install sets up an album program for a demonstration: an install of
// version 18 in FOLDER (its uninstall entry in the registry stand-in named by
// TARVISOL_REGISTRY_DIR, "QVADRIM.EXE" and this program beside it as
// "QVADRIM"), a bookshelf "data1" named BOOKSHELF (default "デモ本棚") in the
// install's data folder, and a script that works on that folder.

#include "platform/WindowMessages.h"
#include "standins/OstrabelAppStandin.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <iostream>

namespace {

int Install(const QString& folder, const QString& bookShelf) {
    const QString installFolder = QDir(folder).absolutePath();
    const standins::TOstrabelInstall install(installFolder);
    const QString program = installFolder + QStringLiteral("/QVADRIM");
    QFile::remove(program);
    if (!QFile::copy(QCoreApplication::applicationFilePath(), program)) {
        std::cerr << "cannot copy the program into " << installFolder.toStdString() << '\n';
        return 1;
    }
    QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeOwner);
    standins::AddBookShelf(installFolder, QStringLiteral("data1"), bookShelf, 9);
    standins::TOstrabelAppScript script;
    script.DataFolder = installFolder;
    script.ShowInfo = true;
    script.PickOnSelect = bookShelf;
    QFile file(program + QStringLiteral(".script.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(script.ToJson()) < 0)
        return 1;
    std::cout << "installed: " << install.ExePath().toStdString() << '\n';
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString script = QCoreApplication::applicationFilePath() + QStringLiteral(".script.json");
    QString journal = QCoreApplication::applicationFilePath() + QStringLiteral(".journal");
    const QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && args[0] == u"--install" && (args.size() == 2 || args.size() == 3))
        return Install(args[1], args.size() == 3 ? args[2] : QStringLiteral("デモ本棚"));
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--script" && i + 1 < args.size())
            script = args[++i];
        else if (args[i] == u"--journal" && i + 1 < args.size())
            journal = args[++i];
        else {
            std::cerr << "usage: ostrabel_app [--script FILE] [--journal FILE]\n"
                         "       ostrabel_app --install FOLDER [BOOKSHELF]\n";
            return 2;
        }
    }
    int result = 1;
    {
        standins::TOstrabelAppStandin standin(script, journal);
        if (standin.Start())
            result = app.exec();
        // Windows closed while handling a message are deleted here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return result;
}
