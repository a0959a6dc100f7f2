#pragma once

// The task launcher: a sheet asking "What would you like to do?" with seven tiles (plan a trip,
// geotag photos, and the five getting-started tours), shown when a main window first comes on
// screen unless the user turned that off or the key onboarding is up, and whenever Help > Task
// Launcher… asks. Its presenter also gives the tour controller the checks that need the window.

#include "state/tourcontroller.h"

#include <QAbstractButton>
#include <QDialog>
#include <QPointer>

#include <functional>

class QCheckBox;

namespace fq {

class AppState;
class PillButton;

class LauncherTile : public QAbstractButton
{
    Q_OBJECT
public:
    LauncherTile(const QString &title, const QString &symbol, QWidget *parent = nullptr);
    QString symbol() const { return m_symbol; }
    bool isHovering() const { return m_hovering; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    QString m_symbol;
    bool m_hovering = false;
};

class TaskLauncherSheet : public QDialog
{
    Q_OBJECT
public:
    explicit TaskLauncherSheet(QWidget *parent = nullptr);

    QList<LauncherTile *> tiles() const { return m_tiles; }
    LauncherTile *tile(const QString &title) const;
    QCheckBox *hideOnStartBox() const { return m_hideOnStart; }
    PillButton *closeButton() const { return m_close; }

    // Tile titles in order, with what each does.
    struct Choice
    {
        QString title;
        QString symbol;
        QString command;          // a command to post, or
        std::optional<Tour> tour; // a tour to start
    };
    static QList<Choice> choices();

Q_SIGNALS:
    // A tile was pressed; the sheet closes itself first.
    void chosen(int index);

private:
    QList<LauncherTile *> m_tiles;
    QCheckBox *m_hideOnStart;
    PillButton *m_close;
};

class TaskLauncherPresenter : public QObject
{
    Q_OBJECT
public:
    struct Hooks
    {
        std::function<bool()> routeSelected; // exactly one library item, a route
        std::function<int()> driveDevices;   // Garmin devices connected as drives
        std::function<int()> mtpDevices;     // MTP devices connected
    };
    TaskLauncherPresenter(QWidget &content, AppState &state, Hooks hooks);
    ~TaskLauncherPresenter() override;

    // The start-up check and the tour conditions; run when the content comes on screen, after the
    // key onboarding's check.
    void contentShown();
    void showLauncher();
    TaskLauncherSheet *sheet() const { return m_sheet; }

    // How long a tile's action waits after the sheet is gone.
    static constexpr int actionDelayMs = 300;

private:
    void registerConditions();
    void devicesMayHaveChanged();
    void watchDevices();
    bool answersForFrontWindow() const;
    void choose(int index);

    QWidget &m_content;
    QPointer<AppState> m_state;
    Hooks m_hooks;
    QPointer<TaskLauncherSheet> m_sheet;
    QPointer<QObject> m_drives;
    QPointer<QObject> m_mtp;
    bool m_startChecked = false;
    int m_driveCount = 0;
    int m_mtpCount = 0;
};

} // namespace fq
