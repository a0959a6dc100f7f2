#pragma once

// The sheet in which the user reviews the areas routes should avoid: switches each on or off,
// renames it, deletes it, or closes the sheet to drag a new one on the map. Every change goes
// straight to the store, which saves it; there is no cancel.

#include "state/routeoptions.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QUuid>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace fq {

class AvoidAreas;

// One area: its switch, its name (stored on Return only) and its delete button.
class AvoidAreaRow : public QWidget
{
    Q_OBJECT
public:
    AvoidAreaRow(AvoidAreas &store, const AvoidArea &area, QWidget *parent = nullptr);

    const AvoidArea &area() const { return m_area; }
    // The store's current copy of the area. The name field keeps what the user is typing.
    void setArea(const AvoidArea &area);

    QCheckBox *enabledSwitch() const { return m_switch; }
    QLineEdit *nameField() const { return m_name; }
    QToolButton *deleteButton() const { return m_delete; }

    static QString switchHelp(bool enabled);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void submitName();

    AvoidAreas &m_store;
    AvoidArea m_area;
    QCheckBox *m_switch;
    QLineEdit *m_name;
    QToolButton *m_delete;
};

class AvoidAreasSheet : public QDialog
{
    Q_OBJECT
public:
    // onDraw: what "Draw Area" does once the sheet has closed (the map starts taking a box).
    AvoidAreasSheet(AvoidAreas &store, bool usesOpenRouteService, std::function<void()> onDraw,
                    QWidget *parent = nullptr);

    // The parts, for tests.
    QWidget *warning() const { return m_warning; }
    QLabel *emptyText() const { return m_empty; }
    QScrollArea *areaList() const { return m_list; }
    // The rows in stored order.
    QList<AvoidAreaRow *> rows() const;
    QPushButton *drawButton() const { return m_draw; }
    QPushButton *doneButton() const { return m_done; }

    static QString emptyMessage();
    static QString warningMessage();

private:
    void rebuildRows();
    void drawArea();

    AvoidAreas &m_store;
    std::function<void()> m_onDraw;
    QWidget *m_warning;
    QLabel *m_empty;
    QScrollArea *m_list;
    QVBoxLayout *m_rowsLayout;
    QHash<QUuid, QPointer<AvoidAreaRow>> m_rows;
    QPushButton *m_draw;
    QPushButton *m_done;
};

} // namespace fq
