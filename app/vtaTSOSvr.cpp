#include <QApplication>
#include <QMainWindow>

#include "platform/os/Machine.h"

int main(int argc, char** argv) {
    os::SetExecutableFileVersion(os::FileVersion{VTA_VERSION_MAJOR, VTA_VERSION_MINOR, VTA_VERSION_PATCH, 0});
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Tamsora Rewards Upload Service"));
    window.show();
    return app.exec();
}
