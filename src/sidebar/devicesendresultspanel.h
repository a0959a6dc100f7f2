#pragma once

// The latest send verdicts at the bottom of the sidebar, for drives and MTP devices alike: a
// title ("Sent and checked", or "Some files weren't confirmed" with those lines in orange), a
// Close that forgets them, and one line per file. Verdicts about more than one device stand under
// a heading per device, named as the sidebar names it; a drive that is no longer attached keeps
// its lines under its heading, which says so. A drive is known by what tells it from every other
// (a different drive later mounted at the same place is another drive). It reads the shared checks
// again whenever they change, and is hidden while there is nothing to show; only Close empties it.

#include "devices/devicesendchecks.h"

#include <QFrame>
#include <QHash>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace fq {

class DeviceSendResultsPanel : public QFrame
{
    Q_OBJECT
public:
    // Shows the shared checks unless others are given (tests).
    explicit DeviceSendResultsPanel(QWidget *parent = nullptr, DeviceSendChecks *checks = nullptr);

    // "Sent and checked" or "Some files weren't confirmed".
    static QString title(const QList<DeviceSendCheck> &results);
    QString titleText() const;
    QStringList lines() const;
    // The lines shown in orange.
    QStringList warningLines() const;
    // The device headings, in the order shown; none while every verdict is about one attached
    // device.
    QStringList headings() const;

    // A drive attached now: what its verdicts are kept under (DeviceSendChecks::Entry::place) and
    // its name.
    struct AttachedDrive
    {
        QString place;
        QString name;
    };
    // The drives attached now; until it is given every device counts as attached.
    void setAttachedDrives(std::function<QList<AttachedDrive>()> drives);

    void reload();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The verdicts of one device, in the order they came.
    struct Group
    {
        QString heading;
        bool attached = true;
        QList<DeviceSendCheck> checks;
    };
    // One group per place, in the order of its first verdict.
    QList<Group> groups();
    // The list as tall as its lines at the panel's width, wrapped ones included, up to
    // `longestList`; longer lists scroll.
    void fitList();
    static constexpr int longestList = 120;

    DeviceSendChecks &m_checks;
    QList<DeviceSendChecks::Entry> m_results;
    std::function<QList<AttachedDrive>()> m_attachedDrives;
    // The names of the drives seen attached, by place, for the headings of those that went.
    QHash<QString, QString> m_driveNames;
    QLabel *m_title;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_lines;
};

} // namespace fq
