#include "journeys/testsupport/journey.h"

#include "app/contentview.h"
#include "app/fernquarryapp.h"
#include "app/fernquarrycommands.h"
#include "app/mainwindow.h"
#include "devices/devicesendchecks.h"
#include "platform/applogfile.h"
#include "platform/proxylookup.h"
#include "preferences/preferences.h"
#include "sidebar/sidebarview.h"

#include <QAbstractItemView>
#include <QBuffer>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutex>
#include <QNetworkProxy>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QThreadPool>
#include <QTreeView>
#include <QUrlQuery>
#include <QUuid>
#include <QVariantMap>

#include <cmath>

namespace fq::journey {

namespace {

// Every XDG folder of this process under one throw-away root, set before anything reads them. A
// second launch started by a journey inherits the journey's folders (and its root, as
// FQ_JOURNEY_HOME) from the launch that started it.
struct JourneyHome
{
    QString root;
    QString current;   // the running journey's folder (the root until a journey starts)
    bool made = false; // by this process, not inherited from the launch that started it
    int journeys = 0;
    // Runs when the process ends. A second launch leaves the folder alone, because the launch that
    // started it is still using it.
    ~JourneyHome()
    {
        if (made)
            QDir(root).removeRecursively();
    }
    // An inherited FQ_JOURNEY_HOME means this is a second launch: the XDG variables and HOME came
    // along in the environment and already point at the journey's folders, so nothing is made or
    // set.
    JourneyHome()
    {
        root = qEnvironmentVariable("FQ_JOURNEY_HOME");
        current = root;
        if (!root.isEmpty())
            return;
        // From here on this process owns the root and removes it at the end. The random UUID keeps
        // test processes that run side by side out of each other's folders.
        made = true;
        root = QDir::tempPath() + QStringLiteral("/fq-journey-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        current = root;
        qputenv("FQ_JOURNEY_HOME", root.toUtf8());
        pointFoldersInto(root, {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                                "XDG_DOCUMENTS_DIR", "XDG_PICTURES_DIR"});
        // A home folder with a user's name in it, which a problem report must never carry.
        const QString userHome = root + QStringLiteral("/home/hikerjo");
        QDir().mkpath(userHome + QStringLiteral("/Documents"));
        qputenv("HOME", userHome.toUtf8());
    }
    // Each folder is named after its variable, so "XDG_DATA_HOME" under /tmp/x becomes
    // /tmp/x/XDG_DATA_HOME. It is created before the variable points to it.
    static void pointFoldersInto(const QString &dir, std::initializer_list<const char *> names)
    {
        for (const char *name : names) {
            const QString folder = dir + QLatin1Char('/') + QLatin1String(name);
            QDir().mkpath(folder);
            qputenv(name, folder.toUtf8());
        }
    }
    // Each journey of this process gets data, state, cache and document folders of its own and
    // starts on the settings the first one started on, as it would in a process of its own. The
    // settings file's place is fixed once per process: it is set back instead.
    void startJourney()
    {
        if (!made)
            return; // a second launch runs in the journey that started it
        // Taken once, on the first call, before SetUp has written any preference. Later journeys
        // reuse this copy, so it must stay ahead of the code that changes settings.
        static const QVariantMap startSettings = [] {
            QSettings settings;
            QVariantMap values;
            for (const QString &key : settings.allKeys())
                values.insert(key, settings.value(key));
            return values;
        }();
        // The count goes up first, so the folders are journey-1, journey-2 and so on.
        // XDG_CONFIG_HOME is left out of the list below and stays under the root for the whole
        // process.
        current = root + QStringLiteral("/journey-") + QString::number(++journeys);
        pointFoldersInto(current, {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR",
                                   "XDG_PICTURES_DIR"});
        // A second launch takes this as its root, so homeRoot() gives the same folder in both
        // processes.
        qputenv("FQ_JOURNEY_HOME", current.toUtf8());
        QSettings settings;
        // Clearing first also drops keys that an earlier journey added and the starting copy does
        // not have; writing the copy back alone would leave them.
        settings.clear();
        for (auto it = startSettings.cbegin(); it != startSettings.cend(); ++it)
            settings.setValue(it.key(), it.value());
        // Writes the settings to disk now, where a second process can read them.
        settings.sync();
    }
};
// Made on first use, so it is ready whichever static initialiser asks for it first.
JourneyHome &home()
{
    static JourneyHome h;
    return h;
}
// Forces the folders to be made during static initialisation, before main() runs. Without this
// reference they would be made only at the first call of home(), when Qt or the application may
// already have read the environment.
const JourneyHome &homeAtStart = home();

// Any host but this machine is refused before a connection is made, and remembered. It answers
// in place of the system's proxy settings, which the application asks on its look-up thread.
class GuardedProxies
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query)
    {
        const QString host = query.peerHostName();
        // The fake server runs on this machine, so its requests go out directly. A query without a
        // host name has nothing to refuse and is not recorded.
        if (host.isEmpty() || host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost"))
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        {
            // Queries come from the look-up thread while the test reads the list through
            // foreignHosts(), so both sides take the mutex. A host is listed once, however often
            // it is asked for.
            QMutexLocker lock(&mutex);
            if (!hosts.contains(host))
                hosts << host;
        }
        // A proxy on a port nobody listens on: the request fails at once.
        return {QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9)};
    }
    QMutex mutex;
    QStringList hosts;
};
// Null until the first SetUp, then one object for the rest of the process. Its list of hosts
// therefore covers the process, not a single journey.
GuardedProxies *guard = nullptr;

QByteArray json(const QJsonDocument &doc)
{
    return doc.toJson(QJsonDocument::Compact);
}

// A 1×1 tile, enough for the map to count it as drawn.
QByteArray tilePng()
{
    // Encoded once, on the first request, and then shared by every tile answer: one plain colour,
    // whatever tile was asked for.
    static const QByteArray png = [] {
        QImage image(256, 256, QImage::Format_RGB32);
        image.fill(QColor(0xe8, 0xe4, 0xd8));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }();
    return png;
}

// An OSRM answer for "…/route/v1/<profile>/lon,lat;lon,lat": the straight line with a bend.
test::FakeHttpResponse osrmRoute(const test::FakeHttpRequest &request)
{
    // Takes what follows the last slash, for instance "11,47;12,47". Pairs are longitude first,
    // and a pair that does not split into exactly two parts is dropped.
    const QByteArray coordinates = request.path().mid(request.path().lastIndexOf('/') + 1);
    QJsonArray line;
    QList<QPair<double, double>> points;
    for (const QByteArray &pair : coordinates.split(';')) {
        const QList<QByteArray> parts = pair.split(',');
        if (parts.size() == 2)
            points.append({parts[0].toDouble(), parts[1].toDouble()});
    }
    if (points.size() < 2)
        return {400, "application/json", R"({"code":"InvalidQuery","message":"Query string malformed"})"};
    // Worked example for 11,47;12,47: the bend lies at 11.501,47, dx is 111000 × cos 47° ≈ 75700
    // and dy is 0, so the distance is about 83300 after the factor 1.1 and the duration about
    // 8330. The bend is in the drawn line only; the distance comes from the straight leg.
    double distance = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        line.append(QJsonArray{points[i].first, points[i].second});
        // The last point has no leg after it, so n points give 2n − 1 coordinates in the line.
        if (i + 1 < points.size()) {
            const double midLon = (points[i].first + points[i + 1].first) / 2 + 0.001;
            const double midLat = (points[i].second + points[i + 1].second) / 2;
            line.append(QJsonArray{midLon, midLat});
            const double dx = (points[i + 1].first - points[i].first) * 111000 * std::cos(midLat * M_PI / 180);
            const double dy = (points[i + 1].second - points[i].second) * 111000;
            distance += std::hypot(dx, dy) * 1.1;
        }
    }
    // One leg stands for the whole route, also when there are via points between the ends; its
    // figures equal the route's.
    const QJsonObject leg{{"steps", QJsonArray()}, {"summary", ""}, {"distance", distance},
                          {"duration", distance / 10}, {"weight", distance / 10}};
    const QJsonObject route{{"geometry", QJsonObject{{"type", "LineString"}, {"coordinates", line}}},
                            {"legs", QJsonArray{leg}},
                            {"distance", distance},
                            {"duration", distance / 10},
                            {"weight", distance / 10},
                            {"weight_name", "routability"}};
    QJsonArray waypoints;
    // Only the first and last points are listed, not the via points between them.
    for (const auto &p : {points.first(), points.last()})
        waypoints.append(QJsonObject{{"name", ""}, {"distance", 1.0}, {"location", QJsonArray{p.first, p.second}}});
    return {200, "application/json",
            json(QJsonDocument(QJsonObject{{"code", "Ok"}, {"routes", QJsonArray{route}}, {"waypoints", waypoints}}))};
}

// An OpenRouteService answer for the posted via points: the line between them with a bend in
// each leg, the router's climb and descent, and no heights along the line.
test::FakeHttpResponse orsRoute(const test::FakeHttpRequest &request, bool fails)
{
    if (fails)
        return {
            404, "application/json",
            R"({"error":{"code":2010,"message":"Could not find routable point within a radius of 2000.0 meters of specified coordinate 1."}})"};
    // A body that is not JSON, or has no "coordinates", gives an empty array here and ends in the
    // 400 answer below.
    const QJsonArray vias = QJsonDocument::fromJson(request.body).object().value("coordinates").toArray();
    if (vias.size() < 2)
        return {400, "application/json", R"({"error":{"code":2003,"message":"Too few coordinates."}})"};
    QJsonArray line;
    QJsonArray wayPoints;
    for (qsizetype i = 0; i < vias.size(); ++i) {
        const QJsonArray via = vias[i].toArray();
        // Records the index at which this via point lands in the line, so it must come before the
        // append. Each leg adds two bends, so three via points give way_points 0, 3 and 6.
        wayPoints.append(line.size());
        line.append(via);
        if (i + 1 < vias.size()) {
            const QJsonArray next = vias[i + 1].toArray();
            // Each bend lies a fraction f along the leg and is pushed sideways in longitude. From
            // longitude 11 to 12 the bends fall at 11.3 + 0.15 = 11.45 and 11.7 − 0.1 = 11.6; the
            // latitude stays on the straight line.
            for (const auto &[f, aside] : {std::pair{0.3, 0.15}, std::pair{0.7, -0.1}}) {
                const double lon = via[0].toDouble() + f * (next[0].toDouble() - via[0].toDouble()) + aside;
                const double lat = via[1].toDouble() + f * (next[1].toDouble() - via[1].toDouble());
                line.append(QJsonArray{lon, lat});
            }
        }
    }
    // These figures are fixed and do not follow from the posted points, so a journey can expect
    // the same climb, descent, distance and duration for any route.
    const QJsonObject properties{{"ascent", 1840.0},
                                 {"descent", 1950.0},
                                 {"way_points", wayPoints},
                                 {"summary", QJsonObject{{"distance", 250000.0}, {"duration", 12600.0}}}};
    const QJsonObject feature{{"type", "Feature"},
                              {"properties", properties},
                              {"geometry", QJsonObject{{"type", "LineString"}, {"coordinates", line}}}};
    return {
        200, "application/json",
        json(QJsonDocument(QJsonObject{{"type", "FeatureCollection"}, {"features", QJsonArray{feature}}}))};
}

// A fixture that cannot be opened gives an empty body, which still goes out with status 200.
QByteArray placeFixture(const char *name)
{
    QFile file(testData(QStringLiteral("places/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The folder of the running journey, which changes with each SetUp; don't keep it from one journey
// to the next.
QString homeRoot()
{
    return home().current;
}

// FQ_TEST_DATA must be set by whoever runs the tests; without it the path would start at the file
// system's root.
QString testData(const QString &relative)
{
    return qEnvironmentVariable("FQ_TEST_DATA") + QLatin1Char('/') + relative;
}

// The condition is tested before the clock, so it is tried at least once even with ms at 0, and a
// condition that comes true during the last wait still counts.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        // qWait runs the event loop, so timers, network replies and deletions happen here.
        // Pointers to widgets held across a wait may be dangling afterwards.
        QTest::qWait(10);
    }
    return true;
}

// Gives a copy made under the lock, so the caller can read it while the look-up thread goes on
// adding. Empty before the first SetUp.
QStringList foreignHosts()
{
    if (!guard)
        return {};
    QMutexLocker lock(&guard->mutex);
    return guard->hosts;
}

::testing::AssertionResult layOutGarmin(const QString &drive)
{
    // The drive's folder must not hold these two files yet: QFile::copy does not overwrite, so a
    // second call for the same folder fails.
    if (!QDir().mkpath(drive + QStringLiteral("/Garmin/GPX")))
        return ::testing::AssertionFailure() << "cannot make " << drive.toStdString();
    if (!QFile::copy(testData(QStringLiteral("devices/GarminDevice.xml")),
                     drive + QStringLiteral("/Garmin/GarminDevice.xml")) ||
        !QFile::copy(testData(QStringLiteral("devices/Contents.gpx")),
                     drive + QStringLiteral("/Garmin/GPX/Current.gpx")))
        return ::testing::AssertionFailure() << "cannot copy the drive's files";
    return ::testing::AssertionSuccess();
}

Drives::~Drives()
{
    m_mounts.clear();
}

// Whether this computer lets the test mount real drives. If not, mounting and unmounting are only
// announced by signals, and SetUp makes this object the application's source of such notices.
bool Drives::real()
{
    return whyNotReal().isEmpty();
}

QString Drives::whyNotReal()
{
    return test::LoopMount::refusal();
}

::testing::AssertionResult Drives::mount(const QString &root, bool readOnly)
{
    if (!real()) {
        // An announced drive is a plain folder, and nothing here would stop the application
        // writing to it, so the request fails instead of pretending.
        if (readOnly)
            return ::testing::AssertionFailure() << "only a real drive can be read-only";
        m_announced << root;
        Q_EMIT volumeMounted(root);
        return ::testing::AssertionSuccess();
    }
    // The image is made from the folder's files and mounted over the folder, so the drive shows
    // the same files at the same place.
    auto volume = std::make_unique<test::LoopMount>(root, root, readOnly);
    // Checked before the drive is stored, so m_mounts holds only drives that were mounted. No
    // signal is sent on this path; the application sees the mount table itself.
    if (!volume->isMounted())
        return ::testing::AssertionFailure()
               << "the drive could not be mounted: " << volume->whyNot().toStdString();
    m_mounts[root] = std::move(volume);
    return ::testing::AssertionSuccess();
}

// An announced drive always reports success. A real one must have been mounted through mount(),
// otherwise the answer is false.
bool Drives::unmount(const QString &root)
{
    if (!real()) {
        m_announced.removeAll(root);
        Q_EMIT volumeUnmounted(root);
        return true;
    }
    const auto found = m_mounts.find(root);
    if (found == m_mounts.end())
        return false;
    const bool gone = found->second->unmount();
    // The entry goes even when unmounting failed, and pointers from volume() end with it. The
    // result is read first because erasing destroys the LoopMount.
    m_mounts.erase(found);
    return gone;
}

// The pointer stays owned by m_mounts and is good until unmount() is called for this root. Null
// for a drive that was only announced.
test::LoopMount *Drives::volume(const QString &root)
{
    const auto found = m_mounts.find(root);
    return found == m_mounts.end() ? nullptr : found->second.get();
}

::testing::AssertionResult Drives::replug(const QString &root)
{
    // Mounts the same image again, with what was written to it. This needs the entry in m_mounts,
    // so the drive must have been pulled through the LoopMount itself; after Drives::unmount there
    // is nothing left to replug.
    test::LoopMount *drive = volume(root);
    if (!drive)
        return ::testing::AssertionFailure() << "no real drive was plugged in at " << root.toStdString();
    if (!drive->mountAgain())
        return ::testing::AssertionFailure()
               << "the drive could not be mounted again: " << drive->whyNot().toStdString();
    return ::testing::AssertionSuccess();
}

// The handler captures this, so the object must stay at its address for as long as the HTTP server
// answers.
Servers::Servers() : m_http([this](const test::FakeHttpRequest &r) { return answer(r); }) {}

QString Servers::base() const
{
    return m_http.baseUrl().toString();
}

// Matches the start of the path only: "/osrm-" finds both the driving and the walking requests,
// "/osrm-foot" just the walking ones.
QList<test::FakeHttpRequest> Servers::requestsTo(const QByteArray &prefix) const
{
    QList<test::FakeHttpRequest> out;
    for (const test::FakeHttpRequest &r : m_http.requests()) {
        if (r.path().startsWith(prefix))
            out << r;
    }
    return out;
}

// Terrain has its own test because it is served under more than one prefix, and under MapTiler's
// it shares the path with ordinary tiles.
QList<test::FakeHttpRequest> Servers::terrainRequests() const
{
    QList<test::FakeHttpRequest> out;
    for (const test::FakeHttpRequest &r : m_http.requests()) {
        if (test::isTerrainRequest(r))
            out << r;
    }
    return out;
}

// The first branch that matches wins. The prefixes are the ones SetUp writes into the preferences,
// so a change to one side needs the same change on the other.
test::FakeHttpResponse Servers::answer(const test::FakeHttpRequest &request)
{
    const QByteArray path = request.path();
    // Skips the path and the question mark after it. A target without a query leaves an empty
    // string, and every look-up in it gives an empty value.
    const QUrlQuery query(QString::fromUtf8(request.target.mid(path.size() + 1)));
    if (path.startsWith("/osm/"))
        return {200, "image/png", tilePng()};
    if (path.startsWith("/tiles/") || path.startsWith("/maps/")) { // MapTiler
        const QByteArray key = query.queryItemValue(QStringLiteral("key"), QUrl::FullyDecoded).toUtf8();
        // The key is checked before terrain is answered, so a missing or refused key also stops
        // MapTiler's terrain. The open terrain tiles further down need no key.
        if (key.isEmpty() || key == refusedKey)
            return {403, "text/plain", "Invalid key"};
        if (auto terrain = test::answerTerrain(request, m_terrain))
            return *terrain;
        return {200, "image/png", tilePng()};
    }
    if (auto terrain = test::answerTerrain(request, m_terrain)) // the open Terrarium tiles
        return *terrain;
    if (path.startsWith("/osrm-"))
        return osrmRoute(request);
    if (path.startsWith("/ors/"))
        return orsRoute(request, routerFails);
    if (path.startsWith("/report"))
        return {200, "application/json", R"({"id":"FQ-7K2M9Q"})"};
    // Photon's place search and Nominatim's reverse geocoder, answered from the place fixtures.
    if (path.startsWith("/photon/")) {
        const QString q = query.queryItemValue(QStringLiteral("q"), QUrl::FullyDecoded);
        // A search text starting with "Atlantis" plays the search that finds nothing. Any text
        // other than the ones tested here gets the photon-inn answer, so it does not show that the
        // application asked for the right place.
        if (q.startsWith(QStringLiteral("Atlantis")))
            return {200, "application/json", R"({"type":"FeatureCollection","features":[]})"};
        return {200, "application/json",
                placeFixture(q.startsWith(QStringLiteral("Tyrol"))    ? "photon-tyrol.json"
                             : q.startsWith(QStringLiteral("Verona")) ? "photon-verona.json"
                                                                      : "photon-inn.json")};
    }
    if (path.startsWith("/nominatim/reverse"))
        return {200, "application/json", placeFixture("nominatim-innsbruck.json")};
    if (path.startsWith("/feed"))
        return {200, "application/json", R"({"items":[]})"};
    // The help site and the point-of-interest server end here: SetUp gives them addresses under
    // this server, but no branch answers them.
    return {404, "text/plain", "not here"};
}

void Journey::SetUp()
{
    // Must come first: it clears the settings, so preferences written before it would be lost.
    home().startJourney();
    // The send verdicts are the running application's: an earlier journey's are not this one's.
    DeviceSendChecks::shared().clear();
    if (!guard) {
        guard = new GuardedProxies;
        // Set once per process, since the source stays in place between journeys and looks up the
        // guard by its global pointer.
        ProxyLookup::setSource([](const QNetworkProxyQuery &query) { return guard->queryProxy(query); });
    }
    const QString base = servers.base();
    Preferences::setText(QStringLiteral("mapTileURLTemplate"), base + QStringLiteral("/osm/{z}/{x}/{y}.png"));
    Preferences::setText(QStringLiteral("mapTileURLTemplateNoLabels"), base + QStringLiteral("/osm/{z}/{x}/{y}.png"));
    Preferences::setText(QStringLiteral("maptilerBaseURL"), base);
    Preferences::setText(QStringLiteral("terrainTilesBaseURL"), base + QStringLiteral("/terrarium"));
    Preferences::setText(QStringLiteral("openRouteServiceBaseURL"), base + QStringLiteral("/ors"));
    Preferences::setText(QStringLiteral("osrmDrivingBaseURL"), base + QStringLiteral("/osrm-car"));
    Preferences::setText(QStringLiteral("osrmWalkingBaseURL"), base + QStringLiteral("/osrm-foot"));
    Preferences::setText(QStringLiteral("reportServerURL"), base + QStringLiteral("/report"));
    Preferences::setText(QStringLiteral("updateFeedURL"), base + QStringLiteral("/feed.json"));
    Preferences::setText(QStringLiteral("helpSiteURL"), base + QStringLiteral("/help"));
    Preferences::setText(QStringLiteral("placeSearchServerURL"), base + QStringLiteral("/photon"));
    Preferences::setText(QStringLiteral("geocoderServerURL"), base + QStringLiteral("/nominatim"));
    Preferences::setText(QStringLiteral("poiServerURL"), base + QStringLiteral("/overpass"));
    // The settings must be on disk before a second launch, which reads them from the file and not
    // from this process.
    Preferences::store().sync();
    if (Drives::real()) {
        // The application finds the drives in the kernel's mount table, as on a computer without
        // UDisks2 (whose service would not see the mounts of this test's own namespace), unless a
        // journey set up a system bus of its own.
        if (!qEnvironmentVariableIsSet("DBUS_SYSTEM_BUS_ADDRESS"))
            qputenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/fernquarry-journeys");
    } else {
        // Has to be in place before launch(), so that the application finds this source when it
        // starts.
        VolumeNoticeSource::setShared(&drives);
    }
    for (const char *scheme : {"file", "http", "https", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &desktop, "open");
    // What main() does first: the application's messages also go to its log file.
    AppLogFile::install(AppLogFile::defaultPath());
    launch();
}

void Journey::TearDown()
{
    // Ends the trace of the last step, so that a failure below is not reported as part of it.
    m_step.reset();
    const QStringList hosts = foreignHosts();
    EXPECT_TRUE(hosts.isEmpty()) << "the journey reached for hosts other than this machine: "
                                 << hosts.join(QStringLiteral(", ")).toStdString();
    // The application ends here as it would at the end of its event loop (unless the journey
    // quit it already).
    endApplication();
    // Done after the application has ended, so it keeps its source of drive notices up to its last
    // moment. These registrations are process-wide and would otherwise outlast the journey.
    VolumeNoticeSource::setShared(nullptr);
    for (const char *scheme : {"file", "http", "https", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    AppLogFile::uninstall();
}

// Also usable for a later launch within one journey. The alerts list is not emptied here, so it
// also holds those of earlier launches.
void Journey::launch()
{
    quitAsked = false;
    app = std::make_unique<FernquarryApp>();
    AppDelegate *delegate = app->delegate();
    // Both hooks must be set before applicationDidFinishLaunching(), which may already raise an
    // alert. They record the alert text and the wish to quit; a real quit would end the test
    // process.
    delegate->presentAlert = [this](const AppDelegate::LaunchAlert &alert) { alerts << alert.text; };
    delegate->quitApplication = [this] { quitAsked = true; };
    delegate->applicationDidFinishLaunching();
    // A failed ASSERT leaves only this function, so a caller that goes on must check
    // HasFatalFailure().
    ASSERT_NE(delegate->mainWindow(), nullptr) << "the main window did not open";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate->mainWindow()));
    QTest::qWait(30);
}

void Journey::closeWindows()
{
    // Dialogs that closed themselves go first, as the event loop would have let them.
    QTest::qWait(50);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Gives background work up to five seconds to finish while the windows it may report to still
    // exist.
    QThreadPool::globalInstance()->waitForDone(5000);
    // Guarded pointers, because deleting one window can delete others in this list; those then
    // read as null and are skipped. Windows with a parent are left for the parent to delete.
    QList<QPointer<QWidget>> windows;
    for (QWidget *w : QApplication::topLevelWidgets())
        windows << w;
    for (const QPointer<QWidget> &w : windows) {
        if (w && !w->parentWidget())
            delete w.data();
    }
}

// Goes through the menu as a user would. The command only sets quitAsked through the hook from
// launch(), so the actual end has to be played here. TearDown then finds no application and skips
// its own.
void Journey::quit()
{
    ASSERT_TRUE(choose(QStringLiteral("Fernquarry"), QStringLiteral("Quit Fernquarry")));
    ASSERT_TRUE(waitFor([this] { return quitAsked; })) << "Quit did not end the application";
    endApplication();
}

void Journey::endApplication()
{
    if (!app)
        return;
    // What the end of the event loop and of main() do. Nothing of this launch outlives it: its
    // windows would otherwise still answer the commands of a later launch in this process (an
    // Import… would open their file dialog too, and their sidebar would import into the library
    // released below). Nothing runs after the library is released.
    qApp->removeEventFilter(app->delegate());
    closeWindows();
    app->delegate()->applicationWillTerminate();
    // The application value deletes its delegate, as the application object would at the end
    // of main().
    app.reset();
}

// Runs one test of this same executable in a new process and returns 0 only if exactly that test
// passed. Otherwise it is the test's exit code, -1 for a crash or a launch killed after 60
// seconds, or -2 when the exit code was 0 but the number of tests passed was not one.
int Journey::runSecondLaunch(const QString &filter, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // The extra flag lets the second half of a journey be a disabled test, which an ordinary run
    // leaves out and only this call starts.
    process.start(QCoreApplication::applicationFilePath(),
                  {QStringLiteral("--gtest_also_run_disabled_tests"), QStringLiteral("--gtest_filter=") + filter});
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
    }
    const QString text = QString::fromUtf8(process.readAll());
    if (output)
        *output = text;
    if (process.exitStatus() != QProcess::NormalExit)
        return -1;
    // A filter that matched nothing passes too: the launch must really have run.
    if (!text.contains(QStringLiteral("[  PASSED  ] 1 test")))
        return process.exitCode() == 0 ? -2 : process.exitCode();
    return process.exitCode();
}

void Journey::quitAndStartAgain(const QString &filter, const std::string &expectation)
{
    step("quit");
    quit();
    // The ASSERTs in quit() leave only quit(). Without this check the second launch would start on
    // the same folders while the first application is still running.
    if (HasFatalFailure())
        return;
    step("start again: " + expectation);
    QString output;
    EXPECT_EQ(runSecondLaunch(filter, &output), 0) << output.toStdString();
}

void Journey::step(const std::string &name)
{
    // The old trace ends before the new one begins, so a failure names only the step that is
    // running. The trace lasts until the next step or TearDown.
    m_step.reset();
    m_stepName = name;
    m_step.emplace(__FILE__, __LINE__, "journey step: " + name);
    std::printf("  step: %s\n", name.c_str());
}

// Null before launch() and after quit(); content() and state() pass that null on, so callers can
// poll them without a check of their own.
MainWindow *Journey::window() const
{
    return app ? app->delegate()->mainWindow() : nullptr;
}

ContentView *Journey::content() const
{
    return window() ? window()->content() : nullptr;
}

AppState *Journey::state() const
{
    return window() ? window()->appState() : nullptr;
}

// Titles are compared without their ampersands, so "&File" matches "File". Submenus are searched
// depth first and the first match wins, so a title used twice gives the upper one.
QAction *Journey::menuAction(const QString &menu, const QString &title) const
{
    if (!window())
        return nullptr;
    for (QAction *top : window()->menuBar()->actions()) {
        if (top->text().remove(QLatin1Char('&')) != menu || !top->menu())
            continue;
        const std::function<QAction *(QMenu *)> search = [&](QMenu *m) -> QAction * {
            for (QAction *a : m->actions()) {
                if (a->text().remove(QLatin1Char('&')) == title)
                    return a;
                if (a->menu()) {
                    if (QAction *inner = search(a->menu()))
                        return inner;
                }
            }
            return nullptr;
        };
        // The search ends with the first top-level menu of this name, even when the item is not in
        // it.
        return search(top->menu());
    }
    return nullptr;
}

// Needs an open main window. A missing or disabled item is recorded as a failure and also returned
// as false, so the caller can stop.
bool Journey::choose(const QString &menu, const QString &title)
{
    // Brings the enabled states up to date with the current selection before they are checked
    // below.
    window()->commands()->refresh();
    QAction *action = menuAction(menu, title);
    EXPECT_NE(action, nullptr) << "no menu item " << menu.toStdString() << " > " << title.toStdString();
    if (!action)
        return false;
    EXPECT_TRUE(action->isEnabled()) << menu.toStdString() << " > " << title.toStdString() << " is disabled";
    if (!action->isEnabled())
        return false;
    // Returns when the command does, so this helper suits commands that open their dialogs without
    // waiting for them to close.
    action->trigger();
    QCoreApplication::processEvents();
    return true;
}

QWidget *Journey::shownWindow(const std::function<bool(QWidget *)> &match) const
{
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && match(w))
            return w;
    }
    return nullptr;
}

// Gives null when no dialog appears in time and records no failure; fillFileDialog() turns that
// null into false.
QFileDialog *Journey::waitForFileDialog(int ms)
{
    QFileDialog *dialog = nullptr;
    waitFor(
        [&] {
            dialog = shownDialog<QFileDialog>();
            return dialog != nullptr;
        },
        ms);
    return dialog;
}

bool Journey::fillFileDialog(QFileDialog *dialog, const QString &path)
{
    if (!dialog)
        return false;
    // "fileNameEdit" and "buttonBox" are the object names inside Qt's own file dialog. A native
    // dialog of the platform has no such children, and the function would return false.
    auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!name)
        return false;
    // Pasted, as a whole: typed letter by letter, the dialog follows every folder on the way and
    // may leave those selected too.
    name->setFocus();
    name->selectAll();
    name->insert(path);
    QTest::qWait(30);
    // The name field's completer may show its list while the path is typed; the user closes it
    // and presses the dialog's Open or Save button.
    if (QCompleter *completer = name->completer(); completer && completer->popup() && completer->popup()->isVisible())
        QTest::keyClick(completer->popup(), Qt::Key_Escape);
    auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
    QPushButton *accept = nullptr;
    if (buttons) {
        for (QAbstractButton *b : buttons->buttons()) {
            // Finding the button by role works for both Open and Save, whatever its text.
            if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                accept = qobject_cast<QPushButton *>(b);
        }
    }
    // Hidden once more in case Escape did not close it: an open popup would take the mouse click
    // meant for the button.
    if (QCompleter *completer = name->completer(); completer && completer->popup())
        completer->popup()->hide();
    if (accept && accept->isEnabled())
        QTest::mouseClick(accept, Qt::LeftButton);
    else
        QTest::keyClick(name, Qt::Key_Return);
    // A guarded pointer, because the dialog may be deleted as it closes; a deleted dialog counts
    // as closed.
    bool closed =
        waitFor([dialog = QPointer<QFileDialog>(dialog)] { return !dialog || !dialog->isVisible(); }, 1000);
    if (!closed) {
        // The off-screen platform can drop a click on a window-modal dialog: press its button the
        // way the button itself does.
        QMetaObject::invokeMethod(dialog, "accept");
        closed = waitFor([dialog = QPointer<QFileDialog>(dialog)] { return !dialog || !dialog->isVisible(); }, 1000);
    }
    if (!closed)
        ADD_FAILURE() << "the file dialog (" << dialog->objectName().toStdString() << ", mode "
                      << int(dialog->acceptMode()) << ") stayed open with \"" << name->text().toStdString()
                      << "\", button " << (accept ? accept->text().toStdString() : "none") << " enabled "
                      << (accept && accept->isEnabled()) << [] {
                             // For the failure text only: the selected files and folder of each
                             // open file dialog, then the class and object name of each visible
                             // window.
                             QString out = QStringLiteral("; windows:");
                             for (QWidget *w : QApplication::topLevelWidgets()) {
                                 if (auto *fd = qobject_cast<QFileDialog *>(w); fd && fd->isVisible())
                                     out += " selected=" + fd->selectedFiles().join(",") +
                                            " dir=" + fd->directory().path();
                             }
                             for (QWidget *w : QApplication::topLevelWidgets()) {
                                 if (w->isVisible())
                                     out += " " + QString::fromLatin1(w->metaObject()->className()) + "/" +
                                            w->objectName();
                             }
                             return out.toStdString();
                         }();
    return closed;
}

QAbstractItemView *Journey::sidebarTree() const
{
    auto *sidebar = window() ? window()->sidebarColumn()->findChild<SidebarView *>() : nullptr;
    return sidebar ? sidebar->tree() : nullptr;
}

// Searches depth first for a row whose text is exactly this one. The rows above the match stay
// expanded, which sidebarRowCentre() needs to get a place on screen. The index is not a persistent
// one, so use it before the model changes.
QModelIndex Journey::sidebarRow(const QString &text) const
{
    auto *tree = qobject_cast<QTreeView *>(sidebarTree());
    if (!tree)
        return {};
    QAbstractItemModel *model = tree->model();
    const std::function<QModelIndex(const QModelIndex &)> search = [&](const QModelIndex &parent) -> QModelIndex {
        // Rows loaded on demand do not show up in rowCount() until they are fetched.
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (index.data(Qt::DisplayRole).toString() == text)
                return index;
            if (model->hasChildren(index)) {
                // Opened as a user would to look inside; closed again when the row is not there.
                const bool wasExpanded = tree->isExpanded(index);
                tree->expand(index);
                QCoreApplication::processEvents();
                if (const QModelIndex inner = search(index); inner.isValid())
                    return inner;
                if (!wasExpanded)
                    tree->collapse(index);
            }
        }
        return {};
    };
    return search({});
}

// In the coordinates of the tree's viewport, not of the tree or the window; mouse events for this
// point must therefore go to the viewport.
std::optional<QPoint> Journey::sidebarRowCentre(const QString &text) const
{
    auto *tree = qobject_cast<QTreeView *>(sidebarTree());
    const QModelIndex index = sidebarRow(text);
    if (!tree || !index.isValid())
        return std::nullopt;
    // A row outside the visible part has to be scrolled in first, or the click would miss it.
    tree->scrollTo(index);
    QCoreApplication::processEvents();
    const QRect rect = tree->visualRect(index);
    if (!rect.isValid())
        return std::nullopt;
    return rect.center();
}

bool Journey::clickSidebarRow(const QString &text, Qt::KeyboardModifiers modifiers)
{
    const std::optional<QPoint> centre = sidebarRowCentre(text);
    if (!centre)
        return false;
    QTest::mouseClick(sidebarTree()->viewport(), Qt::LeftButton, modifiers, *centre);
    QTest::qWait(20);
    return true;
}

// The ASSERTs leave only this function, so a journey that cannot go on without the import must
// check HasFatalFailure() afterwards.
void Journey::importFile(const QString &relative, const QString &row)
{
    ASSERT_TRUE(choose(QStringLiteral("File"), QStringLiteral("Import…")));
    ASSERT_TRUE(fillFileDialog(waitForFileDialog(), testData(relative)));
    // The row is looked for again on each poll, because the import may fill the sidebar some time
    // after the dialog has closed.
    ASSERT_TRUE(waitFor([&] { return sidebarRow(row).isValid(); })) << "no sidebar row " << row.toStdString();
    QDialog *report = nullptr;
    ASSERT_TRUE(waitFor([&] {
        report = qobject_cast<QDialog *>(
            shownWindow([](QWidget *w) { return w->inherits("fq::ImportReportView"); }));
        return report != nullptr;
    })) << "no import report; shown: "
        << shownWindows();
    QPushButton *ok = nullptr;
    for (QPushButton *button : report->findChildren<QPushButton *>()) {
        // The default button counts too, so the report is still dismissed if its button does not
        // read "OK".
        if (button->isVisible() &&
            (button->text().remove(QLatin1Char('&')) == QLatin1String("OK") || button->isDefault()))
            ok = button;
    }
    ASSERT_NE(ok, nullptr) << "the import report has no OK";
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !report->isVisible(); })) << "OK left the import report open";
}

// For failure messages: class and object name of each visible top-level window, such as
// "QMessageBox/name", separated by commas.
std::string Journey::shownWindows()
{
    std::string out;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            out += std::string(out.empty() ? "" : ", ") + w->metaObject()->className() + "/" +
                   w->objectName().toStdString();
    }
    return out;
}

// Null when the row is not found or no menu opens. Any visible menu is taken for the row's, so no
// other one should be open when this is called.
QMenu *Journey::openSidebarRowMenu(const QString &text)
{
    const std::optional<QPoint> centre = sidebarRowCentre(text);
    if (!centre)
        return nullptr;
    QWidget *viewport = sidebarTree()->viewport();
    QMenu *menu = nullptr;
    const auto menuShown = [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            if (auto *m = qobject_cast<QMenu *>(w); m && m->isVisible())
                menu = m;
        }
        return menu != nullptr;
    };
    // A right click: the press selects the row and, where the platform says so, opens the menu.
    QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, *centre);
    // A short wait first: sending the extra event when the click has already opened the menu could
    // open a second one.
    if (!waitFor(menuShown, 300)) {
        // Where the menu comes with its own event (not with the press), that event follows.
        QContextMenuEvent event(QContextMenuEvent::Mouse, *centre, viewport->mapToGlobal(*centre));
        QCoreApplication::sendEvent(viewport, &event);
        waitFor(menuShown, 2000);
    }
    return menu;
}

// An item that is not there is recorded as a failure with the list of what the menu offered; a
// disabled item only gives false, so a journey can test for it.
bool Journey::clickMenuItem(QMenu *menu, const QString &title)
{
    if (!menu)
        return false;
    QAction *item = nullptr;
    QStringList offered;
    for (QAction *a : menu->actions()) {
        offered << a->text().remove(QLatin1Char('&'));
        if (a->text().remove(QLatin1Char('&')) == title)
            item = a;
    }
    EXPECT_NE(item, nullptr) << "the menu has no item \"" << title.toStdString()
                             << "\" among: " << offered.join(QStringLiteral(" | ")).toStdString();
    if (!item || !item->isEnabled())
        return false;
    // The click may close and delete the menu, so it is looked at through a guarded pointer
    // afterwards.
    const QPointer<QMenu> open(menu);
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(item).center());
    // The off-screen platform may not deliver a click to a popup: choose the item as the click would.
    if (open && open->isVisible()) {
        open->setActiveAction(item);
        QTest::keyClick(open, Qt::Key_Return);
    }
    QCoreApplication::processEvents();
    return true;
}

// Records a failure when no alert of this name appears in time and returns null; check the result
// before using it.
QMessageBox *Journey::waitForAlert(const QString &objectName, int ms)
{
    QMessageBox *box = nullptr;
    waitFor(
        [&] {
            box = shownDialog<QMessageBox>(objectName);
            return box != nullptr;
        },
        ms);
    EXPECT_NE(box, nullptr) << "no alert " << objectName.toStdString() << "; shown: " << shownWindows();
    return box;
}

// True means that a visible button with exactly this text was clicked. What the click sets off may
// take longer, so wait for its effect separately.
bool Journey::pressButton(QWidget *dialog, const QString &text)
{
    if (!dialog)
        return false;
    for (QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->text().remove(QLatin1Char('&')) == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCoreApplication::processEvents();
            return true;
        }
    }
    return false;
}

// Needs an open main window. Grabbing a window leaves out other top-level windows, so a dialog or
// menu passed as "over" is painted on afterwards at its place on screen; what reaches beyond the
// main window is cut off.
QString Journey::screenshot(const QString &name, QWidget *over)
{
    QImage shot = window()->grab().toImage();
    if (over && over->isVisible()) {
        QPainter painter(&shot);
        painter.drawPixmap(window()->mapFromGlobal(over->mapToGlobal(QPoint(0, 0))), over->grab());
    }
    // Saved in FQ_SCREENSHOT_DIR if that is set, else in the temporary folder. A repeated name
    // overwrites the earlier picture.
    const QString path =
        qEnvironmentVariable("FQ_SCREENSHOT_DIR", QDir::tempPath()) + QStringLiteral("/fernquarry-journey-") + name + ".png";
    shot.save(path);
    std::printf("  screenshot: %s\n", qPrintable(path));
    return path;
}

} // namespace fq::journey
