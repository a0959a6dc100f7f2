#include "settings/settingswindow.h"

#include "preferences/appappearance.h"
#include "preferences/appsettings.h"
#include "preferences/devicesendpreferences.h"
#include "preferences/keysetuprouter.h"
#include "preferences/preferences.h"
#include "settings/apikeyrow.h"
#include "settings/appearanceapply.h"
#include "widgets/appcolors.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

QLabel *settingsCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QGroupBox *section(const QString &title, QVBoxLayout *form)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(QStringLiteral("section-") + title);
    auto *layout = new QVBoxLayout(box);
    layout->setSpacing(6);
    form->addWidget(box);
    return box;
}

// A row of exclusive buttons, one per option, checked at `current`; `chosen` gets the index.
QWidget *segmented(const QString &label, const QStringList &options, int current, QWidget *parent,
                   std::function<void(int)> chosen)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(label, row));
    layout->addStretch();
    auto *group = new QButtonGroup(row);
    for (int index = 0; index < options.size(); ++index) {
        auto *button = new QToolButton(row);
        button->setText(options[index]);
        button->setCheckable(true);
        button->setChecked(index == current);
        group->addButton(button, index);
        layout->addWidget(button);
    }
    // The chosen segment must read as chosen in light and dark alike. A style sheet fixes the
    // palette of its button when it is set, and the button then hears of no appearance change:
    // the row, which does, sets it again.
    AppColors::followPalette(row, [row] {
        for (QToolButton *button : row->findChildren<QToolButton *>()) {
            button->setStyleSheet(QString());
            button->setStyleSheet(QStringLiteral("QToolButton:checked { background: palette(highlight); "
                                                 "color: palette(highlighted-text); border-radius: 3px; }"));
        }
    });
    // Clicking the segment already chosen changes nothing, so nothing is applied or announced
    // again.
    QObject::connect(group, &QButtonGroup::idClicked, row,
                     [chosen = std::move(chosen), current](int id) mutable {
                         if (id == current)
                             return;
                         current = id;
                         chosen(id);
                     });
    return row;
}

QCheckBox *toggle(const QString &text, const QString &key, bool fallback, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setChecked(Preferences::boolean(key, fallback));
    QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) { Preferences::setBoolean(key, on); });
    return box;
}

} // namespace

QString SettingsWindow::formatMaxPoints(qint64 value, const QLocale &locale)
{
    return locale.toString(value);
}

SettingsWindow::SettingsWindow(UpdaterHooks updater, APIKeyFile &keys, KeyValidation::Fetch fetch,
                               QWidget *parent)
    : QWidget(parent, Qt::Window), m_updater(std::move(updater)), m_keys(keys), m_fetch(std::move(fetch))
{
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(tr("Settings"));
    resize(520, 680);
    build();
    // As every settings window of the desktop: Escape and Ctrl+W close it, from any of its fields.
    // The main window's Close Window item lives in a menu bar this window does not have.
    auto *closeWindow = new QAction(tr("Close Window"), this);
    closeWindow->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+W"))});
    closeWindow->setShortcutContext(Qt::WindowShortcut);
    connect(closeWindow, &QAction::triggered, this, &QWidget::close);
    addAction(closeWindow);
    connect(&KeySetupRouter::shared(), &KeySetupRouter::focusRequestChanged, this, [this] {
        if (isVisible())
            consumeFocusRequest();
    });
}

void SettingsWindow::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(m_scroll);
    auto *content = new QWidget;
    auto *form = new QVBoxLayout(content);
    form->setContentsMargins(20, 20, 20, 20);
    form->setSpacing(14);

    // Appearance.
    QGroupBox *appearance = section(tr("Appearance"), form);
    appearance->layout()->addWidget(segmented(tr("Appearance"), {tr("System"), tr("Light"), tr("Dark")},
                                              int(storedAppAppearance()), appearance, [](int index) {
                                                  const AppAppearance chosen = AppAppearance(index);
                                                  const char *raw[] = {"system", "light", "dark"};
                                                  Preferences::setText(QStringLiteral("appAppearance"),
                                                                       QString::fromLatin1(raw[index]));
                                                  applyAppAppearance(chosen);
                                              }));
    const QString storedSize = Preferences::text(QStringLiteral("waypointSize"), QStringLiteral("medium"));
    const QStringList sizes{QStringLiteral("small"), QStringLiteral("medium"), QStringLiteral("large")};
    appearance->layout()->addWidget(
        segmented(tr("Waypoint size on map"), {tr("Small"), tr("Medium"), tr("Large")},
                  sizes.contains(storedSize) ? int(sizes.indexOf(storedSize)) : 1, appearance,
                  [this, sizes](int index) {
                      Preferences::setText(QStringLiteral("waypointSize"), sizes[index]);
                      Q_EMIT waypointSizeChanged();
                  }));

    // Measurement system, in step with View > Units.
    QGroupBox *units = section(tr("Measurement System"), form);
    units->layout()->addWidget(new QLabel(tr("Units"), units));
    auto *metric = new QRadioButton(tr("Metric (km, m)"), units);
    metric->setObjectName(QStringLiteral("unitsMetric"));
    auto *imperial = new QRadioButton(tr("Imperial (mi, ft)"), units);
    imperial->setObjectName(QStringLiteral("unitsImperial"));
    units->layout()->addWidget(metric);
    units->layout()->addWidget(imperial);
    const auto showUnits = [metric, imperial](MeasurementSystem system) {
        (system == MeasurementSystem::metric ? metric : imperial)->setChecked(true);
    };
    showUnits(AppSettings::shared().measurementSystem());
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, showUnits);
    connect(metric, &QRadioButton::clicked, this,
            [] { AppSettings::shared().setMeasurementSystem(MeasurementSystem::metric); });
    connect(imperial, &QRadioButton::clicked, this,
            [] { AppSettings::shared().setMeasurementSystem(MeasurementSystem::imperial); });

    // Device transfer.
    QGroupBox *transfer = section(tr("Device Transfer"), form);
    auto *pointsRow = new QWidget(transfer);
    auto *pointsLayout = new QHBoxLayout(pointsRow);
    pointsLayout->setContentsMargins(0, 0, 0, 0);
    pointsLayout->addWidget(new QLabel(tr("Max points per track when sending to device"), pointsRow));
    pointsLayout->addStretch();
    m_maxPoints = new QLineEdit(pointsRow);
    m_maxPoints->setObjectName(QStringLiteral("maxPoints"));
    m_maxPoints->setFixedWidth(80);
    m_maxPoints->setAlignment(Qt::AlignRight);
    m_maxPoints->setText(formatMaxPoints(storedDeviceSendMaxPoints(), QLocale()));
    connect(m_maxPoints, &QLineEdit::editingFinished, this, [this] {
        bool ok = false;
        const qint64 value = QLocale().toLongLong(m_maxPoints->text().trimmed(), &ok);
        // Text that does not parse keeps the stored value.
        if (ok)
            Preferences::store().setValue(QStringLiteral("deviceSendMaxPoints"), value);
        m_maxPoints->setText(formatMaxPoints(ok ? value : storedDeviceSendMaxPoints(), QLocale()));
    });
    pointsLayout->addWidget(m_maxPoints);
    transfer->layout()->addWidget(pointsRow);
    transfer->layout()->addWidget(settingsCaption(
        tr("Tracks with more points are simplified automatically. Set to 0 to disable."), transfer));
    transfer->layout()->addWidget(toggle(tr("Add shaping points when sending to a device"),
                                         QStringLiteral("deviceAddShapingPoints"), true, transfer));
    transfer->layout()->addWidget(
        settingsCaption(tr("Adds unnamed points along each route so your Garmin follows "
                           "the same roads when it recalculates."),
                        transfer));
    transfer->layout()->addWidget(
        toggle(tr("Also send routes as tracks"), QStringLiteral("sendRouteAlsoAsTrack"), false, transfer));
    transfer->layout()->addWidget(settingsCaption(
        tr("Lets you follow the exact line even if the device recalculates the route."), transfer));

    // Place search.
    QGroupBox *places = section(tr("Place Search"), form);
    QCheckBox *recents =
        toggle(tr("Remember recent searches"), QStringLiteral("rememberRecentPlaceSearches"), true, places);
    recents->setObjectName(QStringLiteral("rememberRecents"));
    connect(recents, &QCheckBox::toggled, this, [](bool on) {
        // Turning remembering off forgets the remembered places at once; on again restores nothing.
        if (!on)
            Preferences::setData(QStringLiteral("recentPlaceSearches"), QByteArrayLiteral("[]"));
    });
    places->layout()->addWidget(recents);
    places->layout()->addWidget(
        settingsCaption(tr("Shows your last 5 places when you click into the map search. "
                           "Turning this off clears them."),
                        places));

    // Updates.
    QGroupBox *updates = section(tr("Updates"), form);
    auto *automatic = new QCheckBox(tr("Check for updates automatically"), updates);
    automatic->setObjectName(QStringLiteral("automaticUpdates"));
    automatic->setChecked(m_updater.automaticallyChecks ? m_updater.automaticallyChecks() : false);
    automatic->setEnabled(bool(m_updater.setAutomaticallyChecks));
    connect(automatic, &QCheckBox::toggled, this, [this](bool on) {
        if (m_updater.setAutomaticallyChecks)
            m_updater.setAutomaticallyChecks(on);
    });
    updates->layout()->addWidget(automatic);
    updates->layout()->addWidget(
        toggle(tr("Get beta updates"), QStringLiteral("GetBetaUpdates"), false, updates));
    updates->layout()->addWidget(settingsCaption(tr("Try new versions before everyone else. Betas may have "
                                                    "rough edges. Turning this off doesn't go back "
                                                    "to an older version; you get the next normal release."),
                                                 updates));

    // Optional features: the two key rows.
    QGroupBox *features = section(tr("Optional Features"), form);
    for (APIKeyKind kind : allAPIKeyKinds()) {
        auto *row = new APIKeyRow(kind, m_keys, m_fetch, features);
        m_rows.append(row);
        features->layout()->addWidget(row);
    }
    features->layout()->addWidget(
        settingsCaption(tr("Keys are free, optional and stored only on this computer. Map "
                           "tiles © MapTiler © OpenStreetMap contributors."),
                        features));
    form->addStretch();
    m_scroll->setWidget(content);
}

APIKeyRow *SettingsWindow::keyRow(APIKeyKind kind) const
{
    for (APIKeyRow *row : m_rows) {
        if (row->kind() == kind)
            return row;
    }
    return nullptr;
}

void SettingsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &SettingsWindow::consumeFocusRequest);
}

void SettingsWindow::consumeFocusRequest()
{
    KeySetupRouter &router = KeySetupRouter::shared();
    const std::optional<APIKeyKind> kind = router.focusRequest();
    if (!kind)
        return;
    router.setFocusRequest(std::nullopt);
    APIKeyRow *row = keyRow(*kind);
    if (!row)
        return;
    // Centred, then the field gets the keyboard a turn later.
    m_scroll->ensureWidgetVisible(row, 0, (m_scroll->viewport()->height() - row->height()) / 2);
    QPointer<APIKeyRow> target(row);
    QTimer::singleShot(0, this, [target] {
        if (target)
            target->field()->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace fq
