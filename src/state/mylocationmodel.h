#pragma once

// The user's position as a main window shows it: whether the dot is drawn, whether the map
// follows it, the last fix, the position card, and why the position cannot be shown. The model
// asks its LocationProvider for permission, starts its updates and decides when the map centres
// (centerToken rises), zooms (centerZooms) and follows (isFollowing). Every setter announces a
// change with changed() only when the value changes.
//
// The provider is handed in by whoever creates the window (a Qt Positioning source in the
// application, a fake in tests); the model does not own it. Its callbacks hold the model weakly.

#include "platform/locationprovider.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace fq {

class MyLocationModel : public QObject
{
    Q_OBJECT
public:
    enum class Problem { denied, restricted, servicesOff };

    explicit MyLocationModel(QObject *parent = nullptr) : QObject(parent) {}
    ~MyLocationModel() override;

    LocationProvider *provider() const { return m_provider; }
    // Takes the provider's callbacks (and leaves those of a provider given before).
    void setProvider(LocationProvider *provider);
    // Makes the provider the first time the position is asked for, so that a window whose user
    // never asks opens no position source.
    void setProviderFactory(std::function<LocationProvider *()> factory) { m_factory = std::move(factory); }

    bool isFollowing() const { return m_isFollowing; }
    bool showsDot() const { return m_showsDot; }
    const std::optional<LocationFix> &location() const { return m_location; }
    const std::optional<Problem> &problem() const { return m_problem; }
    bool showCard() const { return m_showCard; }
    qint64 centerToken() const { return m_centerToken; }
    bool centerZooms() const { return m_centerZooms; }
    bool wantsCenter() const { return m_wantsCenter; }

    void setIsFollowing(bool value) { set(m_isFollowing, value); }
    void setShowsDot(bool value) { set(m_showsDot, value); }
    void setLocation(const std::optional<LocationFix> &value) { set(m_location, value); }
    void setProblem(const std::optional<Problem> &value) { set(m_problem, value); }
    void setShowCard(bool value) { set(m_showCard, value); }

    // Whether the provider grants the position (every status but not determined, restricted and
    // denied counts); false without a provider.
    bool isAuthorized() const;

    // The user asks to see the position (the location button, "Show My Location").
    void showMyLocation();
    // Provider callbacks.
    void authorizationChanged(LocationAuthorization authorization);
    void received(const LocationFix &fix);

    // The alert for a problem: its message, and whether it offers the system settings.
    static QString problemTitle();
    static QString problemMessage(Problem problem);

Q_SIGNALS:
    void changed();

private:
    void start();
    template <class T> void set(T &field, const T &value)
    {
        if (field == value)
            return;
        field = value;
        Q_EMIT changed();
    }

    LocationProvider *m_provider = nullptr;
    std::function<LocationProvider *()> m_factory;
    bool m_isFollowing = false;
    bool m_showsDot = false;
    std::optional<LocationFix> m_location;
    std::optional<Problem> m_problem;
    bool m_showCard = false;
    qint64 m_centerToken = 0;
    bool m_centerZooms = true;
    bool m_wantsCenter = false;
};

} // namespace fq
