#pragma once

// Which folder and list rows of the sidebar are open, kept across restarts.
//
// Rows are keyed by the Base64 text of their model's persistent identifier in its JSON form, so a
// key is the same in every run. The whole map lives in the preference "libraryExpansion" (row key
// to boolean) and is written on every change, so nothing is lost at quit. A missing key is a
// closed row; keys of deleted folders and lists are never removed.

#include "library/persistentidentifier.h"

#include <QHash>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace fq {

class GPXList;
class ModelContext;

class LibraryExpansion : public QObject
{
    Q_OBJECT

public:
    // Reads the stored map from `defaults`. A stored value that is
    // not a map of booleans is dropped as a whole: a half-trusted tree state is worse than a
    // closed tree.
    explicit LibraryExpansion(std::shared_ptr<QSettings> defaults, QObject *parent = nullptr);

    // The process-wide instance, on the application's own settings.
    static LibraryExpansion &shared();

    static QString preferenceKey() { return QStringLiteral("libraryExpansion"); }
    // The row key of a model; each identifier is encoded once per run.
    static QString key(const PersistentIdentifier &id);

    const QHash<QString, bool> &state() const { return m_state; }
    bool isExpanded(const QString &key) const { return m_state.value(key, false); }
    // Replaces the whole map; tells observers only when it differs. Not written to the preferences.
    void setState(const QHash<QString, bool> &state);

    // Sets one row and writes the preferences; observers are told even when nothing changed.
    void setExpanded(const QString &key, bool expanded);
    // Opens the list's row and the rows of every folder above it, innermost first.
    void reveal(const GPXList *list);
    // Closes every given row (adding keys never stored), then writes the preferences once.
    void collapse(const QStringList &keys);

Q_SIGNALS:
    void stateChanged();

private:
    void write();

    std::shared_ptr<QSettings> m_defaults;
    QHash<QString, bool> m_state;
};

// Makes every list that a folder holds point back to that folder; saves and logs when it linked
// any. A list that already names another folder is left alone. Returns how many it linked.
int linkListsToFolders(ModelContext &context);

} // namespace fq
