#pragma once

// The command bus. Menus, toolbar buttons, map gestures, context menus and cards never call the
// code that carries out a command: they post a named command here, and whoever owns the work
// observes that name. Posting and handling run synchronously on the main thread, in the order the
// observers registered.
//
// commandCatalogue() is the single list of the vocabulary: every name, the user-info keys it
// carries and their exact value types, and what its object is. A value of another type than the
// catalogue's counts as absent for the reader (Command::value), and commands whose object is the
// posting window's AppState ("scoped") reach only the observers of that window.

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

namespace fq {

// The value types of user-info entries.
enum class CommandValueKind {
    real,             // double
    text,             // QString
    boolean,          // bool
    integer,          // int
    unsignedInteger,  // quint64
    objectId,         // fq::ObjectId: a live model's process-local identity
    persistentId,     // fq::PersistentIdentifier
    persistentIdList, // QList<fq::PersistentIdentifier>, never empty
};
QMetaType metaTypeFor(CommandValueKind kind);

// What a command carries as its object.
enum class CommandObjectKind {
    none,
    windowState,   // the posting window's AppState (QObject *): the command is scoped
    itemIdentity,  // fq::ObjectId of the library item
    reportContext, // optional fq::ReportContext
};

struct CommandKey
{
    QString key;
    CommandValueKind kind;
};

struct CommandSpec
{
    QString name;
    CommandObjectKind object = CommandObjectKind::none;
    std::vector<CommandKey> keys; // the keys it may carry (each one optional unless noted)
    QString observedBy;           // who acts on it (for readers of the catalogue)

    bool scoped() const { return object == CommandObjectKind::windowState; }
    const CommandKey *key(const QString &name) const;
};

const std::vector<CommandSpec> &commandCatalogue();
const CommandSpec *commandSpec(const QString &name);

struct Command
{
    QString name;
    QVariantMap userInfo;
    QVariant object;

    // The entry under `key` when it holds exactly a T; nothing otherwise.
    template <class T> std::optional<T> value(const QString &key) const
    {
        const auto it = userInfo.constFind(key);
        if (it == userInfo.constEnd() || it->metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return it->template value<T>();
    }
    // The window state a scoped command was posted with; null when there is none.
    const QObject *windowState() const;
    template <class T> std::optional<T> objectValue() const
    {
        if (object.metaType() != QMetaType::fromType<T>())
            return std::nullopt;
        return object.template value<T>();
    }
};

class CommandBus : public QObject
{
    Q_OBJECT
public:
    static CommandBus &shared();
    explicit CommandBus(QObject *parent = nullptr) : QObject(parent) {}

    using Handler = std::function<void(const Command &)>;

    // Posts a command to every observer of its name, before returning. Unknown names and scoped
    // names without a window state are refused (with a warning); an entry of the wrong type is
    // passed on but reads as absent. Posting from another thread is moved to the main thread.
    void post(const QString &name, const QVariantMap &userInfo = {}, const QVariant &object = {});
    void postScoped(const QString &name, const QObject *windowState, const QVariantMap &userInfo = {});

    // Calls `handler` for every post of `name` while `context` lives. For a scoped name, `scope`
    // is the observer's own window state: commands of other windows, or without one, are ignored.
    void observe(const QString &name, QObject *context, Handler handler, const QObject *scope = nullptr);
    void removeObservers(const QObject *context);
    int observerCount(const QString &name) const;

    // What is wrong with a command by the catalogue; empty when nothing is.
    static QStringList problems(const QString &name, const QVariantMap &userInfo, const QVariant &object);

Q_SIGNALS:
    // After the observers ran (for diagnostics and tests).
    void posted(const QString &name, const QVariantMap &userInfo, const QVariant &object);

private:
    struct Observer
    {
        quint64 serial;
        QPointer<QObject> context;
        Handler handler;
        QPointer<const QObject> scope;
        bool hasScope;
    };
    void deliver(const Command &command);

    QHash<QString, std::vector<Observer>> m_observers;
    QSet<const QObject *> m_watched;
    quint64 m_nextSerial = 1;
};

// A command without payload from a menu or button.
inline void postCommand(const QString &name)
{
    CommandBus::shared().post(name);
}

} // namespace fq
