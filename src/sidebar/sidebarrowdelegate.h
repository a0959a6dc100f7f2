#pragma once

// Paints the sidebar's rows (no widget per row): section headers, folder and list rows with their
// group eye, symbol, name and member count, item rows with their eye, kind symbol, name and
// second line, device rows with their eject button and free space, notes that wrap, and the
// message of an empty search. It also makes the in-place rename field.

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
    // Where the kind symbol before the name sits.
    static QRect symbolRect(const QRect &rowRect, const QModelIndex &index);
    // Where a device row's eject button sits (empty for other rows), in the same coordinates, and
    // its help text ("Eject GPSMAP 66i").
    static QRect ejectRect(const QRect &rowRect, const QModelIndex &index);
    static QString ejectHelp(const QModelIndex &index);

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
    // The eject button's help text over the button, the row's own elsewhere.
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

private:
    void paintJoinedBackground(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintDeviceHeader(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;
    void paintWrapped(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const;

    std::function<void(const QModelIndex &, const QString &)> m_commit;
    QPersistentModelIndex m_dropTarget;
};

} // namespace fq
