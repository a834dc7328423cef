// AuthModuleUpdater: brings the album program's authenticity module up to date.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("AuthModuleUpdater"));
    window.show();
    return app.exec();
}
