#include "map/tablerowscroller.h"

#include <QAbstractItemView>
#include <QTableView>
#include <QTimer>

namespace fq {

TableRowScroller::TableRowScroller(QWidget *parent) : QWidget(parent)
{
    setFixedSize(0, 0);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TableRowScroller::update(std::optional<int> row, const QUuid &token)
{
    if (m_lastToken && *m_lastToken == token)
        return;
    m_lastToken = token;
    if (!row)
        return;
    QPointer<TableRowScroller> self(this);
    const int target = *row;
    QTimer::singleShot(0, this, [self, target] {
        if (self)
            self->scrollToRow(target);
    });
}

void TableRowScroller::scrollToRow(int row)
{
    QAbstractItemView *table = findTable();
    if (!table || !table->model())
        return;
    if (row < 0 || row >= table->model()->rowCount(table->rootIndex()))
        return;
    table->scrollTo(table->model()->index(row, 0, table->rootIndex()));
}

QAbstractItemView *TableRowScroller::findTable() const
{
    QWidget *ancestor = parentWidget();
    int budget = ancestorBudget;
    while (ancestor && budget > 0) {
        if (QAbstractItemView *table = findTableInSubtree(ancestor))
            return table;
        ancestor = ancestor->parentWidget();
        --budget;
    }
    return nullptr;
}

QAbstractItemView *TableRowScroller::findTableInSubtree(QWidget *view)
{
    if (auto *table = qobject_cast<QTableView *>(view))
        return table;
    for (QObject *child : view->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            if (QAbstractItemView *table = findTableInSubtree(widget))
                return table;
        }
    }
    return nullptr;
}

} // namespace fq
