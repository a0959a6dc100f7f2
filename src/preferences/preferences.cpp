#include "preferences/preferences.h"

namespace fq {

QSettings &Preferences::store()
{
    // One object per thread would be needed for concurrent writers; preferences are written on
    // the main thread only, and QSettings itself is safe for the occasional background reader.
    // Created on first use, after main() has set the organisation and application names.
    static QSettings settings;
    return settings;
}

std::optional<bool> Preferences::toBoolean(const QVariant &stored)
{
    if (!stored.isValid())
        return std::nullopt;
    if (stored.metaType().id() == QMetaType::Bool)
        return stored.toBool();
    if (stored.metaType().id() == QMetaType::QString || stored.metaType().id() == QMetaType::QByteArray) {
        const QString s = stored.toString().trimmed().toLower();
        if (s == QLatin1String("true") || s == QLatin1String("1"))
            return true;
        if (s == QLatin1String("false") || s == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    if (stored.metaType().id() == QMetaType::Int || stored.metaType().id() == QMetaType::LongLong) {
        const qlonglong n = stored.toLongLong();
        if (n == 0 || n == 1)
            return n == 1;
    }
    return std::nullopt;
}

std::optional<QString> Preferences::toText(const QVariant &stored)
{
    if (!stored.isValid())
        return std::nullopt;
    const int id = stored.metaType().id();
    if (id == QMetaType::QString || id == QMetaType::QByteArray)
        return stored.toString();
    return std::nullopt;
}

std::optional<QByteArray> Preferences::toData(const QVariant &stored)
{
    if (!stored.isValid())
        return std::nullopt;
    const int id = stored.metaType().id();
    if (id == QMetaType::QByteArray)
        return stored.toByteArray();
    // A hand-edited settings file may hold the JSON as plain text.
    if (id == QMetaType::QString)
        return stored.toString().toUtf8();
    return std::nullopt;
}

std::optional<QByteArray> Preferences::data(const QString &key)
{
    return toData(store().value(key));
}

void Preferences::setData(const QString &key, const QByteArray &value)
{
    store().setValue(key, value);
}

std::optional<bool> Preferences::boolean(const QString &key)
{
    return toBoolean(store().value(key));
}

void Preferences::setBoolean(const QString &key, bool value)
{
    store().setValue(key, value);
}

std::optional<QString> Preferences::text(const QString &key)
{
    return toText(store().value(key));
}

void Preferences::setText(const QString &key, const QString &value)
{
    store().setValue(key, value);
}

bool Preferences::contains(const QString &key)
{
    return store().contains(key);
}

void Preferences::remove(const QString &key)
{
    store().remove(key);
}

} // namespace fq
