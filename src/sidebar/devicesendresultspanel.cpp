/*
 * Turns the entries of the send checks into a short list of labels, built anew on each reload.
 * reload() copies the entries, sets visibility and title, deletes the old labels, sorts the
 * entries into groups, adds a label per line and fits the list's height. Labels carry "heading"
 * and "warning" as dynamic properties, and the reading methods walk those labels, so they report
 * what the panel holds and not the entries. A reload is set off by the command bus, by the signal
 * of checks that were passed in, by Close, by a new source of attached drives or by a direct call.
 */
#include "sidebar/devicesendresultspanel.h"

#include "state/commandbus.h"
#include "widgets/appcolors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace fq {

namespace {

const QColor warningOrange(0xE6, 0x7E, 0x22);

} // namespace

// The list widget starts without a parent and belongs to the scroll area from setWidget() on. The
// reload() at the end has to follow the building of the layouts, since it fills m_lines and
// measures against layout().
DeviceSendResultsPanel::DeviceSendResultsPanel(QWidget *parent, DeviceSendChecks *checks)
    : QFrame(parent), m_checks(checks ? *checks : DeviceSendChecks::shared()), m_title(new QLabel(this)),
      m_scroll(new QScrollArea(this)), m_list(new QWidget), m_lines(new QVBoxLayout(m_list))
{
    setObjectName(QStringLiteral("deviceSendResultsPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    outer->setSpacing(6);
    auto *header = new QHBoxLayout;
    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    // "Some files weren't confirmed" is wider than the sidebar leaves beside Close: it wraps.
    m_title->setWordWrap(true);
    header->addWidget(m_title, 1);
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("closeSendResults"));
    close->setFlat(true);
    connect(close, &QPushButton::clicked, this, [this] {
        m_checks.clear();
        // The shared checks announce it on the next turn; hide at once all the same.
        reload();
    });
    header->addWidget(close);
    outer->addLayout(header);
    m_lines->setContentsMargins(0, 0, 0, 0);
    m_lines->setSpacing(3);
    m_scroll->setWidget(m_list);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    outer->addWidget(m_scroll);
    // Any window's checks changed (a send here or in another window): read them again.
    CommandBus::shared().observe(QStringLiteral("FernquarryDeviceSendChecksChanged"), this,
                                 [this](const Command &) { reload(); });
    // Checks that were passed in are also heard directly, so a change to them arrives without a
    // command on the bus.
    if (checks)
        connect(checks, &DeviceSendChecks::changed, this, &DeviceSendResultsPanel::reload);
    reload();
}

// An empty list gives "Sent and checked"; nobody sees it, as reload() hides the panel then.
QString DeviceSendResultsPanel::title(const QList<DeviceSendCheck> &results)
{
    const bool unconfirmed = std::any_of(results.cbegin(), results.cend(), [](const DeviceSendCheck &check) {
        return check.status.kind == DeviceSendCheck::Kind::notConfirmed;
    });
    return unconfirmed ? tr("Some files weren't confirmed") : tr("Sent and checked");
}

void DeviceSendResultsPanel::setAttachedDrives(std::function<QList<AttachedDrive>()> drives)
{
    m_attachedDrives = std::move(drives);
    reload();
}

// Works on m_results, so reload() fills that first. It isn't const because it also records the
// names of attached drives, which later head the lines of drives that have gone.
QList<DeviceSendResultsPanel::Group> DeviceSendResultsPanel::groups()
{
    // No value means that no source was given, and drives count as attached. An empty list means
    // that the source was asked and named none, so each drive's group is marked as not connected.
    std::optional<QList<AttachedDrive>> attached;
    if (m_attachedDrives) {
        attached = m_attachedDrives();
        for (const AttachedDrive &drive : std::as_const(*attached))
            m_driveNames.insert(drive.place, drive.name);
    }
    QList<Group> groups;
    QStringList places;
    for (const DeviceSendChecks::Entry &entry : std::as_const(m_results)) {
        // The two lists run in parallel: entries for places A, B, A give places [A, B], with two
        // checks in the first group and one in the second.
        qsizetype at = places.indexOf(entry.place);
        if (at < 0) {
            Group group;
            // An MTP group keeps the default attached = true, so it is never marked as not
            // connected.
            if (entry.path == DeviceSendChecks::Path::mtp) {
                group.heading = entry.device;
            } else {
                // The name last seen for this place wins; a drive not yet seen attached here goes
                // by the name stored with its entry.
                group.heading = m_driveNames.value(entry.place, entry.device);
                group.attached = !attached || std::any_of(attached->cbegin(), attached->cend(),
                                                          [&entry](const AttachedDrive &drive) {
                                                              return drive.place == entry.place;
                                                          });
            }
            if (!group.attached)
                group.heading += u" \u2014 " + tr("not connected");
            places.append(entry.place);
            groups.append(group);
            at = groups.size() - 1;
        }
        groups[at].checks.append(entry.check);
    }
    return groups;
}

QString DeviceSendResultsPanel::titleText() const
{
    return m_title->text();
}

QStringList DeviceSendResultsPanel::lines() const
{
    QStringList lines;
    for (const QLabel *label : m_list->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (!label->property("heading").toBool())
            lines << label->text();
    }
    return lines;
}

QStringList DeviceSendResultsPanel::warningLines() const
{
    QStringList lines;
    for (const QLabel *label : m_list->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->property("warning").toBool())
            lines << label->text();
    }
    return lines;
}

QStringList DeviceSendResultsPanel::headings() const
{
    QStringList headings;
    for (const QLabel *label : m_list->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
        if (label->property("heading").toBool())
            headings << label->text();
    }
    return headings;
}

void DeviceSendResultsPanel::reload()
{
    m_results = m_checks.entries();
    QList<DeviceSendCheck> checks;
    for (const DeviceSendChecks::Entry &entry : std::as_const(m_results))
        checks.append(entry.check);
    setVisible(!m_results.isEmpty());
    m_title->setText(title(checks));
    // Deleted at once and not with deleteLater(): lines(), warningLines() and headings() search
    // the children of m_list and would still find the old labels.
    while (QLayoutItem *item = m_lines->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const auto addLine = [this](const QString &text, bool warning, bool heading) {
        auto *line = new QLabel(text, m_list);
        line->setWordWrap(true);
        QFont caption = line->font();
        // A 10-point font becomes 8.5 points.
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        caption.setBold(heading);
        line->setFont(caption);
        if (heading) {
            line->setProperty("heading", true);
            AppColors::keepSecondaryText(line);
        }
        if (warning) {
            line->setProperty("warning", true);
            QPalette palette = line->palette();
            palette.setColor(QPalette::WindowText, warningOrange);
            line->setPalette(palette);
        }
        m_lines->addWidget(line);
        // Shown now, not on the layout's next turn, so that the height below counts it.
        line->show();
    };
    // One attached device: its lines in the order they came. Several, or one that went: each
    // device's lines under its name.
    const QList<Group> shown = groups();
    // Two attached devices get headings, one attached device gets none, and a single drive that
    // has gone gets its heading so that the panel can say so.
    const bool headed = shown.size() > 1 || std::any_of(shown.cbegin(), shown.cend(),
                                                        [](const Group &group) { return !group.attached; });
    for (const Group &group : shown) {
        if (headed)
            addLine(group.heading, false, true);
        for (const DeviceSendCheck &check : group.checks)
            addLine(check.summary(), check.status.kind == DeviceSendCheck::Kind::notConfirmed, false);
    }
    fitList();
}

void DeviceSendResultsPanel::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    // A narrower panel wraps more lines, so the height is worked out again for the new width.
    fitList();
}

void DeviceSendResultsPanel::fitList()
{
    // A label's own size hint guesses a width for wrapping, which left a band of blank space under
    // short lines; the list's height for the width it really has does not.
    // Taken from the panel, whose size is new in its resize event while its children's is not yet.
    const QMargins margins = layout()->contentsMargins();
    // With a contents rectangle 220 wide and margins of 10 on either side, the lines are measured
    // at 200.
    const int width = contentsRect().width() - margins.left() - margins.right();
    const int needed = m_lines->hasHeightForWidth() ? m_lines->heightForWidth(width) : m_list->sizeHint().height();
    // Lines that need 45 get 45; lines that need 150 get 120 and scroll.
    const int height = std::min(needed, longestList);
    // A new fixed height sets off another layout pass, which can lead back here through a resize.
    // Leaving an unchanged height alone lets that settle.
    if (m_scroll->height() != height || m_scroll->minimumHeight() != height)
        m_scroll->setFixedHeight(height);
}

} // namespace fq
