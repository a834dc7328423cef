// The album-program stand-in (see standins/OstrabelAppStandin.h).
//
//   ostrabel_app [--script FILE] [--journal FILE]
//
// Without switches it reads "<its own path>.script.json" and writes
// "<its own path>.journal", so it runs the same when the system starts it
// without a command line from an install folder. For a demonstration, copy it
// as "QVADRIM" beside an install's "QVADRIM.EXE" and point "DataFolder" of
// its script at the install's data folder.

#include "platform/WindowMessages.h"
#include "standins/OstrabelAppStandin.h"

#include <QCoreApplication>
#include <QEvent>
#include <iostream>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString script = QCoreApplication::applicationFilePath() + QStringLiteral(".script.json");
    QString journal = QCoreApplication::applicationFilePath() + QStringLiteral(".journal");
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--script" && i + 1 < args.size())
            script = args[++i];
        else if (args[i] == u"--journal" && i + 1 < args.size())
            journal = args[++i];
        else {
            std::cerr << "usage: ostrabel_app [--script FILE] [--journal FILE]\n";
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
