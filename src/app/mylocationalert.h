#pragma once

// The window's side of the user's position: the position source it hands its location model
// (opened the first time the position is asked for), "Show My Location" from the menu, and the
// alert that says why the position cannot be shown.

#include "state/mylocationmodel.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QMessageBox;
class QWidget;

namespace fq {

class MyLocationAlert : public QObject
{
    Q_OBJECT
public:
    // window: what the alert is shown over.
    MyLocationAlert(MyLocationModel &model, QWidget *window);

    // The alert while it is up; null otherwise.
    QMessageBox *alert() const { return m_alert; }

    // Opens the desktop's location settings; false when there is none to open.
    static bool canOpenSystemSettings();
    static bool openSystemSettings();

private:
    void update();

    QPointer<MyLocationModel> m_model;
    QPointer<QWidget> m_window;
    QPointer<QMessageBox> m_alert;
};

} // namespace fq
