/*
 * Turns a request to see the position, the provider's permission answers and its fixes into the
 * state a map view reads. A request either reports a problem, asks for permission or starts
 * updates; after a permission request, the provider's callback resumes the work. m_wantsCenter
 * carries the waiting request across those callbacks, and each rise of m_centerToken tells the map
 * to centre once.
 */
#include "state/mylocationmodel.h"

#include <QCoreApplication>

namespace fq {

// The provider may already be gone; its callbacks hold the model weakly and do nothing after it.
MyLocationModel::~MyLocationModel() = default;

void MyLocationModel::setProvider(LocationProvider *provider)
{
    m_provider = provider;
    if (!provider)
        return;
    // The callbacks are stored in the provider, which can outlive this model, so they capture a
    // guarded pointer that turns null when the model is destroyed.
    QPointer<MyLocationModel> self(this);
    provider->onAuthorizationChange = [self](LocationAuthorization authorization) {
        if (self)
            self->authorizationChanged(authorization);
    };
    provider->onUpdate = [self](const LocationFix &fix) {
        if (self)
            self->received(fix);
    };
}

bool MyLocationModel::isAuthorized() const
{
    return m_provider && m_provider->authorization() == LocationAuthorization::authorized;
}

void MyLocationModel::showMyLocation()
{
    // The factory runs only while there is no provider. If it returns null, the next request calls
    // it again.
    if (!m_provider && m_factory)
        setProvider(m_factory());
    if (!m_provider)
        return;
    std::optional<Problem> found;
    // Checked before the permission, so services that are off are reported even when permission
    // was also denied.
    if (!m_provider->servicesEnabled()) {
        found = Problem::servicesOff;
    } else {
        switch (m_provider->authorization()) {
        case LocationAuthorization::notDetermined:
            set(m_wantsCenter, true);
            // The wish to centre is recorded first, because authorizationChanged() starts updates
            // only if it is set, and a provider may answer from within this call.
            m_provider->requestAuthorization();
            return;
        case LocationAuthorization::restricted:
            found = Problem::restricted;
            break;
        case LocationAuthorization::denied:
            found = Problem::denied;
            break;
        case LocationAuthorization::authorized:
            start();
            return;
        }
    }
    // The same problem as before announces nothing unless it was cleared in between.
    setProblem(found);
}

void MyLocationModel::start()
{
    setProblem(std::nullopt);
    setShowsDot(true);
    setIsFollowing(true);
    m_provider->startUpdating();
    set(m_centerZooms, true);
    // Without a fix the centring waits for received(); with one the map centres at once on the
    // last known position.
    if (!m_location)
        set(m_wantsCenter, true);
    else
        set(m_centerToken, m_centerToken + 1);
}

void MyLocationModel::authorizationChanged(LocationAuthorization authorization)
{
    switch (authorization) {
    case LocationAuthorization::denied:
    case LocationAuthorization::restricted:
        // Only a user waiting for the position hears why; otherwise the dot just goes.
        if (m_wantsCenter)
            setProblem(authorization == LocationAuthorization::denied ? Problem::denied
                                                                      : Problem::restricted);
        set(m_wantsCenter, false);
        // Everything that shows a position is reset, including the last fix. A later grant does
        // not bring it back by itself, since m_wantsCenter is now false: the user has to ask
        // again.
        setIsFollowing(false);
        setShowsDot(false);
        setShowCard(false);
        setLocation(std::nullopt);
        if (m_provider)
            m_provider->stopUpdating();
        break;
    case LocationAuthorization::authorized:
        // A grant nobody is waiting for starts nothing.
        if (m_wantsCenter && m_provider)
            start();
        break;
    case LocationAuthorization::notDetermined:
        break;
    }
}

void MyLocationModel::received(const LocationFix &fix)
{
    // The fix is kept even when the map stays put, so the dot can move without centring.
    setLocation(fix);
    if (!m_wantsCenter && !m_isFollowing)
        return;
    // The flags are settled before the token rises, since each set() announces at once. Starting
    // at token 4 with a waiting request, the first fix gives 5 and leaves the zoom flag as start()
    // set it, true; the next one, while following, gives 6 with the flag false, so the map moves
    // without zooming.
    if (m_wantsCenter)
        set(m_wantsCenter, false);
    else
        set(m_centerZooms, false);
    set(m_centerToken, m_centerToken + 1);
}

QString MyLocationModel::problemTitle()
{
    return QCoreApplication::translate("MyLocation", "Can't show your location");
}

QString MyLocationModel::problemMessage(Problem problem)
{
    switch (problem) {
    case Problem::denied:
        return QCoreApplication::translate("MyLocation", "Fernquarry does not have permission to use your "
                                                         "location. You can turn it on in System Settings.");
    case Problem::restricted:
        return QCoreApplication::translate(
            "MyLocation",
            "Location access is restricted on this computer, for example by a parental or company setting.");
    case Problem::servicesOff:
        return QCoreApplication::translate(
            "MyLocation", "Location Services are turned off. You can turn them on in System Settings.");
    }
    return {};
}

} // namespace fq
