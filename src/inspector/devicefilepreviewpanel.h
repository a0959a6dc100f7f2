#pragma once

// What a GPX or FIT file on a device holds, shown before it is imported: its name, the note that
// it is read-only, and its counts of waypoints, tracks and routes. While it is read the panel
// says "Parsing…"; a file that could not be read says so.

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace fq {

struct GPXDocument;

class DeviceFilePreviewPanel : public QWidget
{
    Q_OBJECT
public:
    DeviceFilePreviewPanel(const QUrl &fileURL, const std::optional<GPXDocument> &document,
                           const std::optional<QString> &failure, QWidget *parent = nullptr);

    QString title() const;
    // "Parsing…", the failure, or the counts: what shows under the divider.
    enum class State { parsing, failed, counts };
    State state() const { return m_state; }
    // The three numbers as shown ("Waypoints", "Tracks", "Routes"); empty unless counts show.
    QStringList countTexts() const { return m_counts; }

private:
    State m_state = State::parsing;
    QLabel *m_title = nullptr;
    QStringList m_counts;
};

} // namespace fq
