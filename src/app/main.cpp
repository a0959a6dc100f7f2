#include <QApplication>
#include <QMainWindow>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain("com.fernquarry.app");
    QCoreApplication::setOrganizationName("com.fernquarry.app");
    QCoreApplication::setApplicationName("Fernquarry");

    QMainWindow window;
    window.setWindowTitle("Fernquarry");
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
