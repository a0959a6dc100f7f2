#include "app/appinfo.h"

#include "diagnostics/devicelog.h"

namespace fq {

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

} // namespace fq
