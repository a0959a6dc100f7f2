#pragma once

// Scrolls a table to one row, once per token: its owner places it beside a table and hands it a
// new token with the row to show (the track point table does so when the map selects points).
// The table is the nearest one around the scroller: its parent's subtree first, then each
// ancestor's, up to twelve ancestors, depth first in child order. The scroll runs in a later turn
// of the event loop; a row outside the table does nothing, and a handled token stays handled.

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <optional>

class QAbstractItemView;

namespace fq {

class TableRowScroller : public QWidget
{
    Q_OBJECT
public:
    static constexpr int ancestorBudget = 12;

    explicit TableRowScroller(QWidget *parent = nullptr);

    using QWidget::update;
    // A token not seen before asks for one scroll to `row` (none: just spends the token).
    void update(std::optional<int> row, const QUuid &token);
    const std::optional<QUuid> &lastToken() const { return m_lastToken; }

    // The table the scroller would scroll, searched from its parent outwards.
    QAbstractItemView *findTable() const;
    static QAbstractItemView *findTableInSubtree(QWidget *view);

private:
    void scrollToRow(int row);

    std::optional<QUuid> m_lastToken;
};

} // namespace fq
