#include "app/appinfo.h"
#include "app/fernquarryapp.h"
#include "app/quitsignals.h"
#include "app/singleinstance.h"
#include "platform/applogfile.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationDomain(QStringLiteral("com.fernquarry.app"));
    QCoreApplication::setOrganizationName(QStringLiteral("com.fernquarry.app"));
    QCoreApplication::setApplicationName(QStringLiteral("Fernquarry"));
    QCoreApplication::setApplicationVersion(fq::appinfo::version());
    QGuiApplication::setDesktopFileName(QStringLiteral("com.fernquarry.app"));
    fq::AppLogFile::install(fq::AppLogFile::defaultPath());

    // One Fernquarry per session: a second launch brings the first one's window forward.
    fq::SingleInstance single;
    if (single.handOffToRunningInstance())
        return 0;
    if (!single.listen())
        qWarning("Another Fernquarry holds the single-instance socket but does not answer; it is left alone");

    fq::FernquarryApp fernquarry;
    fq::AppDelegate *delegate = fernquarry.delegate();
    delegate->answerLaterLaunches(single);
    fq::installQuitSignalHandlers([delegate] { delegate->requestQuit(); });
    QTimer::singleShot(0, delegate, &fq::AppDelegate::applicationDidFinishLaunching);
    return app.exec();
}
