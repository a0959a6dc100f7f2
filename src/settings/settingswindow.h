#pragma once

// The Settings window: one scrolling form of titled sections (appearance, units, device transfer,
// place search, updates, optional features with the two service key rows). Every control writes
// through at once; there is nothing to confirm or cancel.

#include "preferences/apikeyfile.h"
#include "preferences/devicesendpreferences.h"
#include "settings/keyvalidation.h"

#include <QWidget>

#include <functional>

class QLineEdit;
class QScrollArea;

namespace fq {

class APIKeyRow;

class SettingsWindow : public QWidget
{
    Q_OBJECT
public:
    // The automatic-update flag belongs to the updater, above this layer: the window reads and
    // writes it through these.
    struct UpdaterHooks
    {
        std::function<bool()> automaticallyChecks;
        std::function<void(bool)> setAutomaticallyChecks;
    };

    explicit SettingsWindow(UpdaterHooks updater = {}, APIKeyFile &keys = APIKeyFile::shared(),
                            KeyValidation::Fetch fetch = KeyValidation::defaultFetch(),
                            QWidget *parent = nullptr);

    APIKeyRow *keyRow(APIKeyKind kind) const;
    QScrollArea *scrollArea() const { return m_scroll; }
    QLineEdit *maxPointsField() const { return m_maxPoints; }

    // Scrolls to and focuses the key row the shared router asks for, once.
    void consumeFocusRequest();

    // "10,000" in an English locale: the stored number in the locale's integer format.
    static QString formatMaxPoints(qint64 value, const QLocale &locale);

Q_SIGNALS:
    // A new waypoint size was stored; the app posts "FernquarryWaypointSizeChanged".
    void waypointSizeChanged();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();

    UpdaterHooks m_updater;
    APIKeyFile &m_keys;
    KeyValidation::Fetch m_fetch;
    QScrollArea *m_scroll = nullptr;
    QLineEdit *m_maxPoints = nullptr;
    QList<APIKeyRow *> m_rows;
};

} // namespace fq
