#pragma once

// The name label of a library row that turns into a text field on the rename command and hands
// the new name to its owner.

#include "library/librarymodel.h"

#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QStackedLayout;

namespace fq {

// A library row's name that turns into a text field when the rename command names its item.
// Return and losing the focus commit; Escape cancels. A commit hands the trimmed text to `commit`
// only when it is not empty and differs from the current name.
class InlineRenameText : public QWidget
{
    Q_OBJECT
public:
    InlineRenameText(ObjectId id, const QString &name, std::function<void(const QString &)> commit,
                     QWidget *parent = nullptr);

    ObjectId id() const { return m_id; }
    QString name() const { return m_name; }
    // The owner shows the item's current name (after a rename, or when it changed elsewhere).
    void setName(const QString &name);
    bool isRenaming() const { return m_isRenaming; }
    QString text() const;

    // What the rename command does for this item: shows the field with the current name.
    void beginRename();
    QLineEdit *field() const { return m_field; }
    QLabel *label() const { return m_label; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void commitRename();
    void cancelRename();
    void setRenaming(bool renaming);

    ObjectId m_id;
    QString m_name;
    std::function<void(const QString &)> m_commit;
    bool m_isRenaming = false;
    QStackedLayout *m_stack;
    QLabel *m_label;
    QLineEdit *m_field;
};

} // namespace fq
