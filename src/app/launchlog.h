#pragma once

// A small text file with the milestones of this launch and of the one before, each with the time
// since launch, so that a launch that hangs or a window that never appears leaves a trace the
// user can send. It lives in the XDG state folder: $XDG_STATE_HOME/Fernquarry/launch.log.

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutex>
#include <QString>
#include <QStringList>

namespace fq {

class LaunchLog
{
public:
    // The log of this launch, created on first use from any thread: one per state folder (a run
    // has one; a test that gives each test a folder of its own gives each its own launch).
    static LaunchLog &shared();
    static QString defaultPath();
    // "Fernquarry <version> (<build>), Linux <kernel> (<distribution>)"
    static QString defaultHeader();

    // An empty path keeps the marks in memory only.
    LaunchLog(QString path, QString header, QDateTime start = QDateTime::currentDateTimeUtc());

    // Appends "+<seconds>s <text>" and rewrites the file. Never fails.
    void mark(const QString &text);
    void mark(const QString &text, const QDateTime &date);
    void markAfter(const QString &text, double secondsSinceStart);
    // The mark of the first time the main window's content came on screen.
    static constexpr char mainWindowShownMark[] = "Main window shown";

    // A milestone that happens once a launch: marked the first time only; true when it was.
    bool markOnce(const QString &text);
    // Whether this launch has marked `text` (as mark() or markOnce() wrote it).
    bool hasMark(const QString &text) const;

    // "Previous launch:" and its lines (when there was one), an empty line, "This launch:" and
    // this launch's lines, each indented by two blanks.
    QStringList recentLines() const;

    QString path() const { return m_path; }
    QDateTime start() const { return m_start; }

    // "+1.235s App started"
    static QString markLine(double secondsSinceStart, const QString &text);
    // The last launch's block of a file's text: from its last "Launch " line on, empty lines dropped.
    static QStringList lastLaunch(const QString &fileText);

private:
    void writeLocked();

    const QString m_path;
    const QDateTime m_start;
    QElapsedTimer m_clock;
    mutable QMutex m_lock;
    QStringList m_previous;
    QStringList m_current;
    QStringList m_texts; // this launch's marks without their times
};

} // namespace fq
