#pragma once

// The latest send verdicts at the bottom of the sidebar, for drives and MTP devices alike: a
// title ("Sent and checked", or "Some files weren't confirmed" with those lines in orange), a
// Close that forgets them, and one line per file. Verdicts about more than one device stand under
// a heading per device, named by its label (and its folder where two share a label). It reads the
// shared checks again whenever they change, and is hidden while there is nothing to show; only
// Close empties it.

#include "devices/devicesendchecks.h"

#include <QFrame>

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
    // The device headings, in the order shown; none while every verdict is about one device.
    QStringList headings() const;

    void reload();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The headings of verdicts about several devices, one per place, in order of first verdict.
    static QStringList headings(const QList<DeviceSendChecks::Entry> &entries);
    // The list as tall as its lines at the panel's width, wrapped ones included, up to
    // `longestList`; longer lists scroll.
    void fitList();
    static constexpr int longestList = 120;

    DeviceSendChecks &m_checks;
    QList<DeviceSendChecks::Entry> m_results;
    QLabel *m_title;
    QScrollArea *m_scroll;
    QWidget *m_list;
    QVBoxLayout *m_lines;
};

} // namespace fq
