#include "devices/drivereport.h"

namespace fq {

const QSet<QString> &driveReportListedExtensions()
{
    static const QSet<QString> extensions{
        QStringLiteral("img"),  QStringLiteral("gma"), QStringLiteral("xml"),
        QStringLiteral("json"), QStringLiteral("unl"), QStringLiteral("bin"),
        QStringLiteral("sum"),  QStringLiteral("jcv"), QStringLiteral("part")};
    return extensions;
}

QString deviceNameForID(const QUuid &id, const QList<GarminDevice> &devices)
{
    for (const GarminDevice &device : devices) {
        if (device.id == id)
            return device.modelName;
    }
    return QStringLiteral("?");
}

QString sdCardOwnerDescription(const SDCardOwner &owner, const QList<GarminDevice> &devices)
{
    switch (owner.kind) {
    case SDCardOwner::Kind::device:
        return QStringLiteral("device: ") +
               deviceNameForID(owner.devices.isEmpty() ? QUuid() : owner.devices.first(), devices);
    case SDCardOwner::Kind::ambiguous: {
        QStringList names;
        for (const QUuid &id : owner.devices)
            names << deviceNameForID(id, devices);
        return QStringLiteral("ambiguous, would ask: ") + names.join(QStringLiteral(", "));
    }
    case SDCardOwner::Kind::standalone:
        break;
    }
    return QStringLiteral("standalone (not inside a connected Garmin)");
}

} // namespace fq
