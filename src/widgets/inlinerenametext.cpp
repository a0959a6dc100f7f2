#include "widgets/inlinerenametext.h"

#include "state/commandbus.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStackedLayout>

namespace fq {

InlineRenameText::InlineRenameText(ObjectId id, const QString &name,
                                   std::function<void(const QString &)> commit, QWidget *parent)
    : QWidget(parent), m_id(id), m_name(name), m_commit(std::move(commit)), m_stack(new QStackedLayout(this)),
      m_label(new QLabel(name, this)), m_field(new QLineEdit(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_label->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setTextFormat(Qt::PlainText);
    m_field->setFrame(false);
    m_field->setPlaceholderText(tr("Name"));
    m_field->installEventFilter(this);
    m_stack->addWidget(m_label);
    m_stack->addWidget(m_field);
    m_stack->setCurrentWidget(m_label);

    connect(m_field, &QLineEdit::returnPressed, this, &InlineRenameText::commitRename);
    CommandBus::shared().observe(QStringLiteral("FernquarryRenameLibraryItem"), this,
                                 [this](const Command &command) {
                                     // Only a row on screen takes the command, and only for its own item.
                                     if (!isVisible() || command.objectValue<ObjectId>() != m_id)
                                         return;
                                     beginRename();
                                 });
}

void InlineRenameText::setName(const QString &name)
{
    m_name = name;
    m_label->setText(name);
}

QString InlineRenameText::text() const
{
    return m_field->text();
}

void InlineRenameText::beginRename()
{
    // A second command while renaming starts over from the current name.
    m_field->setText(m_name);
    setRenaming(true);
    m_field->selectAll();
    m_field->setFocus(Qt::OtherFocusReason);
}

void InlineRenameText::commitRename()
{
    if (!m_isRenaming)
        return;
    // Leave renaming first: the focus loss that follows Return must find nothing to commit.
    setRenaming(false);
    const QString trimmed = m_field->text().trimmed();
    if (!trimmed.isEmpty() && trimmed != m_name && m_commit)
        m_commit(trimmed);
}

void InlineRenameText::cancelRename()
{
    setRenaming(false);
}

void InlineRenameText::setRenaming(bool renaming)
{
    m_isRenaming = renaming;
    m_stack->setCurrentWidget(renaming ? static_cast<QWidget *>(m_field) : m_label);
}

bool InlineRenameText::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_field) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
            m_isRenaming) {
            cancelRename();
            return true;
        }
        // A popup (a context menu, the completer) hands the focus back when it closes; only a
        // real move of the focus ends the edit.
        if (event->type() == QEvent::FocusOut && m_isRenaming &&
            static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason)
            commitRename();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace fq
