#include "sidebar/librarycreationmenu.h"

#include "state/commandbus.h"

#include <QAction>
#include <QCoreApplication>

namespace fq {

QList<QAction *> libraryCreationMenuItems(bool hidden, QObject *parent)
{
    if (hidden)
        return {};
    QList<QAction *> items;
    const auto add = [&](const QString &text, const QString &command) {
        auto *action = new QAction(text, parent);
        QObject::connect(action, &QAction::triggered, action,
                         [command] { CommandBus::shared().post(command); });
        items.append(action);
    };
    add(QCoreApplication::translate("LibraryCreationMenu", "New List"), QStringLiteral("FernquarryNewList"));
    add(QCoreApplication::translate("LibraryCreationMenu", "New Folder"),
        QStringLiteral("FernquarryNewFolder"));
    return items;
}

} // namespace fq
