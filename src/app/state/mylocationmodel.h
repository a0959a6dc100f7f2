#pragma once

// The user's position as a main window shows it: whether the dot is drawn, whether the map
// follows it, the last fix and the position card. The location source is handed in by whoever
// creates the window (none in tests that do not need one); the model does not own it.

#include "platform/locationprovider.h"

#include <QObject>
#include <optional>

namespace fq {

class MyLocationModel : public QObject
{
    Q_OBJECT
public:
    explicit MyLocationModel(QObject *parent = nullptr) : QObject(parent) {}

    LocationProvider *provider() const { return m_provider; }
    // The setters announce a change with changed(); the fields may also be written directly by
    // whoever then calls notifyChanged().
    void setShowCard(bool show);
    void setShowsDot(bool shows);
    void notifyChanged() { Q_EMIT changed(); }
    void setProvider(LocationProvider *provider) { m_provider = provider; }

    bool isFollowing = false;
    bool showsDot = false;
    std::optional<LocationFix> location;
    bool showCard = false;
    int centerToken = 0;
    bool centerZooms = true;
    bool wantsCenter = false;

Q_SIGNALS:
    void changed();

private:
    LocationProvider *m_provider = nullptr;
};

} // namespace fq
