#pragma once

// Typed access to the user's preferences. QSettings keeps everything as text in its Linux
// format, so a stored false comes back as the string "false" (which QVariant happily turns into
// true in some paths) and a number comes back as "12". Every preference read goes through here so
// that what was really stored decides: a value that is not a boolean reads as absent.

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <optional>

namespace fq {

class Preferences
{
public:
    // The settings object every preference lives in (the application's organisation,
    // "com.fernquarry.app" in the application).
    static QSettings &store();

    // The stored boolean, or nothing when the key is absent or holds something else.
    static std::optional<bool> boolean(const QString &key);
    static bool boolean(const QString &key, bool fallback) { return boolean(key).value_or(fallback); }
    static void setBoolean(const QString &key, bool value);

    // The stored text, or nothing when absent (or not text, e.g. a stored list).
    static std::optional<QString> text(const QString &key);
    static QString text(const QString &key, const QString &fallback) { return text(key).value_or(fallback); }
    static void setText(const QString &key, const QString &value);

    // Stored bytes (a JSON document, for instance), or nothing when absent or not bytes/text.
    static std::optional<QByteArray> data(const QString &key);
    static void setData(const QString &key, const QByteArray &value);

    static bool contains(const QString &key);
    static void remove(const QString &key);

    // The decoding rules, separate from the store so they can be checked on plain values.
    static std::optional<bool> toBoolean(const QVariant &stored);
    static std::optional<QString> toText(const QVariant &stored);
    static std::optional<QByteArray> toData(const QVariant &stored);
};

} // namespace fq
