#pragma once

// What the window must tell the user about the library store, in one place: it could not be
// opened (an in-memory library stands in), it was refused after its check, it is read-only, or
// the last save failed. Nothing here ever hides a failed save: the state stays until a save
// succeeds, and hasUnsavedChanges() tells the quit flow that changes would be lost.

#include "library/librarystoreerror.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace fq {

class ModelContainer;

class LibraryStatus : public QObject
{
    Q_OBJECT
public:
    enum class Problem {
        none,
        notOpened,      // the store could not be opened; an in-memory library stands in
        diskFull,       // the same, because the disk that holds the store is full
        refused,        // the store failed its check; it is never written
        readOnly,       // the user cannot write the store; it is shown but never written
        saveFailed,     // the last save of a writable store failed; its changes are in memory only
        diskFullAtSave, // the same, because the disk that holds the store is full
    };
    // Whether the problem is a failed save, which a later save mends.
    static bool isSaveFailure(Problem problem)
    {
        return problem == Problem::saveFailed || problem == Problem::diskFullAtSave;
    }

    explicit LibraryStatus(QObject *parent = nullptr);

    // The store that could not be opened, and why (the in-memory library stands in).
    void setOpenFailure(const LibraryStoreError &error);
    // Follows the container's check and saves. The container must outlive this object's use
    // of it, or be forgotten with watch(nullptr).
    void watch(ModelContainer *container);

    Problem problem() const { return m_problem; }
    // The reason in the system's words, for the window; empty without a problem.
    const QString &reason() const { return m_reason; }
    // Whether the store's check in the background has answered (or there is none).
    bool checkAnswered() const;
    // Changes that a writable store holds in memory only: quitting now would lose them.
    bool hasUnsavedChanges() const;
    // Saves now, when there is anything the store can take. False when changes remain unsaved;
    // *reason says why.
    bool trySave(QString *reason = nullptr);

Q_SIGNALS:
    void changed();
    // The check answered: the store may be written (true), or it was refused.
    void checkFinished(bool accepted);

private:
    void setProblem(Problem problem, const QString &reason);

    ModelContainer *m_container = nullptr;
    Problem m_problem = Problem::none;
    QString m_reason;
    QList<QMetaObject::Connection> m_connections;
};

} // namespace fq
