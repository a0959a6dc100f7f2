/*
 * Turns the stored setting, whatever type it comes back as, into a point limit that is never
 * negative.
 */
#include "preferences/devicesendpreferences.h"

#include "preferences/preferences.h"

#include <QRegularExpression>

namespace fq {

qint64 deviceSendMaxPointsValue(const QVariant &stored)
{
    if (!stored.isValid())
        return defaultDeviceSendMaxPoints;
    // -1 marks "nothing usable" and becomes the default at the end, as does a stored negative; 0
    // passes through.
    qint64 value = -1;
    switch (stored.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        value = stored.toLongLong();
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // QSettings keeps numbers as text on Linux: only a plain whole number counts.
        static const QRegularExpression whole(QStringLiteral("^\\s*-?[0-9]{1,18}\\s*$"));
        // At most 18 digits always fit a qint64, so the conversion can't overflow. " 2500 " gives
        // 2500, while "12.5" doesn't match and gives 10,000.
        const QString text = stored.toString();
        if (whole.match(text).hasMatch())
            value = text.trimmed().toLongLong();
        break;
    }
    default:
        break;
    }
    return value < 0 ? defaultDeviceSendMaxPoints : value;
}

qint64 storedDeviceSendMaxPoints()
{
    return deviceSendMaxPointsValue(Preferences::store().value(QStringLiteral("deviceSendMaxPoints")));
}

} // namespace fq
