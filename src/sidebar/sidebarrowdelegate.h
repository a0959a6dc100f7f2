#pragma once

// Paints the sidebar's rows (no widget per row): section headers, folder and list rows with their
// group eye, symbol, name and member count, item rows with their eye, kind symbol, name and
// second line, and the message of an empty search. It also makes the in-place rename field.

#include <QModelIndex>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

namespace fq {

class SidebarRowDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SidebarRowDelegate(QObject *parent = nullptr);

    // Where a row's eye sits (empty for rows without one), in the view's viewport coordinates.
    static QRect eyeRect(const QRect &rowRect, const QModelIndex &index);
    // Where the name (and the rename field) sits.
    static QRect nameRect(const QRect &rowRect, const QModelIndex &index);

    // What a finished rename hands on: the row and the new text as typed.
    void setCommit(std::function<void(const QModelIndex &, const QString &)> commit) { m_commit = std::move(commit); }
    // The row drawn with the drop outline while a drag hovers it.
    void setDropTarget(const QModelIndex &index) { m_dropTarget = index; }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

private:
    std::function<void(const QModelIndex &, const QString &)> m_commit;
    QPersistentModelIndex m_dropTarget;
};

} // namespace fq
