#include "library/librarystore.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain("com.fernquarry.app");
    QCoreApplication::setOrganizationName("com.fernquarry.app");
    QCoreApplication::setApplicationName("Fernquarry");
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION_TEXT));

    // Open the user's library; when that fails, say why and carry on with an empty library in
    // memory so the user can still look around (nothing is kept).
    fq::LibraryStore store;
    fq::LibraryStoreError error;
    std::unique_ptr<fq::ModelContainer> library = store.openContainer(QCoreApplication::applicationVersion(), &error);
    if (!library) {
        QMessageBox::warning(nullptr, QObject::tr("The library could not be opened"), error.message);
        library = fq::makeInMemoryLibraryContainer();
        if (!library) {
            QMessageBox::critical(nullptr, QObject::tr("Fernquarry cannot start"),
                                  QObject::tr("Not even an empty library could be made."));
            return 1;
        }
    } else if (const auto backupFailure = fq::LibraryStore::backupFailureMessage()) {
        QMessageBox::warning(nullptr, QObject::tr("The library backup failed"),
                             QObject::tr("The backup after the update failed, but the library opened normally.\n\n%1")
                                 .arg(*backupFailure));
    }

    QMainWindow window;
    window.setWindowTitle("Fernquarry");
    window.resize(1280, 800);
    window.show();
    return app.exec();
}
