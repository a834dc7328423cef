// TarvisolConnect: the desktop companion of the site-photo tablet.

#include "Log/UnitCorvelLogFile.h"
#include "platform/SpecialFolders.h"
#include "platform/SysUtils.h"

#include <QApplication>
#include <QMainWindow>

namespace {
const QString DisplayName = QStringLiteral("TarvisolConnect");

QString LogFolder() {
    const QString appData = SpecialFolderPath(TSpecialFolder::AppData);
    return appData + QStringLiteral("/Morvi/TarvisolPad/Log");
}
} // namespace

int main(int argc, char* argv[]) {
    ForceDirectories(LogFolder());
    StartLogFile(LogFolder());
    int result = 0;
    try {
        QApplication app(argc, argv);
        app.setApplicationDisplayName(DisplayName);
        QMainWindow window;
        window.setWindowTitle(DisplayName);
        window.resize(800, 600);
        window.show();
        result = app.exec();
    } catch (const std::exception& e) {
        AddErrorLog(QStringLiteral("TarvisolConnect"), e);
        result = 1;
    }
    EndLogFile();
    return result;
}
