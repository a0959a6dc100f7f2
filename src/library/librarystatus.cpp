#include "library/librarystatus.h"

#include "library/modelcontainer.h"

namespace fq {

LibraryStatus::LibraryStatus(QObject *parent) : QObject(parent) {}

void LibraryStatus::setOpenFailure(const LibraryStoreError &error)
{
    setProblem(error.code == LibraryStoreError::Code::diskFull ? Problem::diskFull : Problem::notOpened,
               error.message);
}

void LibraryStatus::watch(ModelContainer *container)
{
    for (const auto &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    m_container = container;
    if (!container)
        return;
    ModelContext *context = &container->mainContext();
    m_connections << connect(
        context, &ModelContext::saveFailed, this, [this](const QString &message, bool diskFull) {
            if (m_problem == Problem::none || isSaveFailure(m_problem))
                setProblem(diskFull ? Problem::diskFullAtSave : Problem::saveFailed, message);
        });
    m_connections << connect(context, &ModelContext::didSave, this, [this] {
        if (isSaveFailure(m_problem))
            setProblem(Problem::none, {});
    });
    m_connections << connect(context, &ModelContext::storeRefused, this, [this](const QString &reason) {
        setProblem(m_container && m_container->isReadOnly() ? Problem::readOnly : Problem::refused, reason);
        Q_EMIT checkFinished(false);
    });
    m_connections << connect(context, &ModelContext::storeAccepted, this,
                             [this] { Q_EMIT checkFinished(true); });
    // A store the user cannot write is known as soon as it opens.
    if (container->isReadOnly() && m_problem == Problem::none)
        setProblem(Problem::readOnly, container->writeRefusal()->message);
    else if (container->writeRefusal() && m_problem == Problem::none)
        setProblem(Problem::refused, container->writeRefusal()->message);
}

bool LibraryStatus::checkAnswered() const
{
    return !m_container || !m_container->checkPending();
}

bool LibraryStatus::hasUnsavedChanges() const
{
    return m_container && !m_container->isInMemory() && !m_container->writeRefusal() &&
           m_container->mainContext().hasChanges();
}

bool LibraryStatus::trySave(QString *reason)
{
    if (!m_container || m_container->isInMemory() || !m_container->mainContext().hasChanges())
        return true;
    LibraryStoreError error;
    if (m_container->mainContext().save(&error))
        return true;
    // A refused or read-only store was never going to take them; the window said so already.
    if (m_container->writeRefusal())
        return true;
    if (reason)
        *reason = error.message;
    return false;
}

void LibraryStatus::setProblem(Problem problem, const QString &reason)
{
    if (problem == m_problem && reason == m_reason)
        return;
    m_problem = problem;
    m_reason = reason;
    Q_EMIT changed();
}

} // namespace fq
