#include "app/appinfo.h"

#include "diagnostics/devicelog.h"

#include <QMutex>

namespace fq {

namespace {
QMutex &flagLock()
{
    static QMutex lock;
    return lock;
}
std::optional<QString> &openFailure()
{
    static std::optional<QString> failure;
    return failure;
}
bool windowShown = false;
} // namespace

QString appinfo::version()
{
    return QStringLiteral(FQ_VERSION);
}

QString appinfo::build()
{
    return QStringLiteral(FQ_BUILD_NUMBER);
}

QString appinfo::supportAddress()
{
    return reportSupportAddress();
}

std::optional<QString> libraryOpenFailure()
{
    QMutexLocker lock(&flagLock());
    return openFailure();
}

void setLibraryOpenFailure(const QString &description)
{
    QMutexLocker lock(&flagLock());
    if (!openFailure())
        openFailure() = description;
}

bool mainWindowShown()
{
    return windowShown;
}

void setMainWindowShown()
{
    windowShown = true;
}

} // namespace fq
