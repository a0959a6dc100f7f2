#include "sidebar/showonlyselectednote.h"

#include "state/appstate.h"
#include "widgets/symbolicon.h"
#include "sidebar/selectiontargets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fq {

ShowOnlySelectedNote::ShowOnlySelectedNote(std::optional<QString> hint, std::function<void()> turnOff, QWidget *parent)
    : GlassPanel(14, parent), m_turnOff(std::move(turnOff)), m_showAll(new QPushButton(tr("Show All"), this)),
      m_hintLabel(new QLabel(this))
{
    setObjectName(QStringLiteral("showOnlySelectedNote"));
    QFont font = this->font();
    font.setPixelSize(12);
    font.setWeight(QFont::Medium);
    setFont(font);

    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(2);
    stack->setAlignment(Qt::AlignCenter);

    auto *line = new QHBoxLayout;
    line->setSpacing(10);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(symbolPixmap(QStringLiteral("line.3.horizontal.decrease.circle"), QColor(Qt::white), 14,
                                   devicePixelRatioF()));
    line->addWidget(symbol, 0, Qt::AlignVCenter);
    auto *title = new QLabel(tr("Showing selected only"), this);
    line->addWidget(title, 0, Qt::AlignVCenter);
    m_showAll->setObjectName(QStringLiteral("showAllButton"));
    m_showAll->setFlat(true);
    m_showAll->setCursor(Qt::PointingHandCursor);
    m_showAll->setToolTip(tr("Turn off Show Only Selected (%1)")
                              .arg(QKeySequence(QStringLiteral("Ctrl+Shift+F")).toString(QKeySequence::NativeText)));
    m_showAll->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0; font-weight: 600; }")
                                 .arg(AppColors::lime().name()));
    connect(m_showAll, &QPushButton::clicked, this, [this] {
        if (m_turnOff)
            m_turnOff();
    });
    line->addWidget(m_showAll, 0, Qt::AlignVCenter);
    stack->addLayout(line);

    QFont small = font;
    small.setPixelSize(11);
    small.setWeight(QFont::Normal);
    m_hintLabel->setFont(small);
    QPalette secondary = m_hintLabel->palette();
    QColor ink = secondary.color(QPalette::WindowText);
    ink.setAlphaF(0.65);
    secondary.setColor(QPalette::WindowText, ink);
    m_hintLabel->setPalette(secondary);
    m_hintLabel->setAlignment(Qt::AlignCenter);
    stack->addWidget(m_hintLabel);
    setMinimumHeight(30);
    setHint(hint);
}

void ShowOnlySelectedNote::setHint(const std::optional<QString> &hint)
{
    m_hint = hint;
    m_hintLabel->setText(hint.value_or(QString()));
    m_hintLabel->setVisible(hint.has_value());
    layout()->setContentsMargins(12, hint ? 4 : 0, 12, hint ? 4 : 0);
    adjustSize();
    place();
}

ShowOnlySelectedNote *ShowOnlySelectedNote::make(AppState &state, QWidget *parent)
{
    QPointer<AppState> target(&state);
    auto *note = new ShowOnlySelectedNote(
        std::nullopt,
        [target] {
            if (target)
                target->setShowOnlySelected(false);
        },
        parent);
    auto refresh = [note, target] {
        if (!target)
            return;
        note->setHint(showOnlySelectedHint(target->showOnlySelected(), target->selectedItems()));
        note->setVisible(target->showOnlySelected());
        if (note->m_placesItself)
            note->raise();
    };
    connect(&state, &AppState::showOnlySelectedChanged, note, refresh);
    connect(&state, &AppState::selectedItemsChanged, note, refresh);
    refresh();
    return note;
}

ShowOnlySelectedNote *ShowOnlySelectedNote::attach(AppState &state, QWidget *mapColumn)
{
    ShowOnlySelectedNote *note = make(state, mapColumn);
    note->m_placesItself = true;
    mapColumn->installEventFilter(note);
    note->place();
    return note;
}

bool ShowOnlySelectedNote::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest ||
                                      event->type() == QEvent::ChildAdded))
        place();
    return GlassPanel::eventFilter(watched, event);
}

void ShowOnlySelectedNote::place()
{
    QWidget *column = parentWidget();
    if (!column || !m_placesItself)
        return;
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    resize(size);
    move((column->width() - size.width()) / 2, 12);
    raise();
}

} // namespace fq
