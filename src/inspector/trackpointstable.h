#pragma once

// The track points table (a narrow one in the track panel, a full one in the Track Points
// window), its collapsible section in the panel, and the window. The table's row selection is
// the window state's track point selection: selecting rows marks the points on the map, and a
// point picked on the map selects its row and scrolls it into view once.

#include "state/appstate.h"
#include "inspector/trackpointsmodel.h"
#include "library/changeset.h"
#include "library/modelcontext.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QLabel;
class QTableView;
class QToolButton;
class QPushButton;

namespace fq {

class AppState;
class EmptyStateView;
class ModelContext;

class TrackPointsTable : public QWidget
{
    Q_OBJECT
public:
    TrackPointsTable(bool compact, AppState *state, ModelContext *context, QWidget *parent = nullptr);

    // The track shown (its id; 0 for none). Reloads the points from the cache.
    void setTrack(ObjectId track);
    ObjectId track() const { return m_track; }
    QTableView *view() const { return m_view; }
    TrackPointsModel *model() const { return m_model; }
    QLabel *footer() const { return m_footer; }
    // The footer line on show (the longest that fits).
    QString footerText() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void reload();
    void applySelection();
    void userSelectionChanged();
    void updateFooter();

    bool m_compact;
    QPointer<AppState> m_state;
    QPointer<ModelContext> m_context;
    ObjectId m_track = 0;
    TrackPointsModel *m_model;
    QTableView *m_view;
    QLabel *m_footer;
    TrackPointTotals m_totals;
    QUuid m_revealedToken;
    bool m_writing = false;
};

// "Track points (n)" over the narrow table, collapsed at first.
class TrackPointsSection : public QWidget
{
    Q_OBJECT
public:
    TrackPointsSection(ObjectId track, AppState *state, ModelContext *context, QWidget *parent = nullptr);
    bool isExpanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    QToolButton *header() const { return m_header; }
    QPushButton *openInWindowButton() const { return m_openInWindow; }
    TrackPointsTable *table() const { return m_table; }

private:
    void refreshHeader();

    ObjectId m_track;
    QPointer<ModelContext> m_context;
    bool m_expanded = false;
    QToolButton *m_header;
    QWidget *m_body;
    QPushButton *m_openInWindow;
    TrackPointsTable *m_table;
};

// The one Track Points window of the process: the full table of the one track selected in the
// window that last opened it. Closing hides it; its frame is kept under "FernquarryTrackPointsWindow".
class TrackPointsWindow : public QWidget
{
    Q_OBJECT
public:
    static TrackPointsWindow *shared();
    // The existing window comes to the front following `state`; the first call makes it, where
    // it was last left or else centred on the screen that shows `opener`.
    static TrackPointsWindow *open(AppState *state, ModelContext *context, const QWidget *opener);

    AppState *appState() const { return m_state; }
    TrackPointsTable *table() const { return m_table; }
    EmptyStateView *emptyState() const { return m_empty; }
    QLabel *titleLabel() const { return m_title; }
    // The one selected track of the followed state; 0 when there is none.
    ObjectId shownTrack() const;
    void refresh();

protected:
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    TrackPointsWindow();
    void follow(AppState *state, ModelContext *context);

    QPointer<AppState> m_state;
    QPointer<ModelContext> m_context;
    QList<QMetaObject::Connection> m_connections;
    QWidget *m_content;
    QLabel *m_title;
    TrackPointsTable *m_table;
    EmptyStateView *m_empty;
};

} // namespace fq
