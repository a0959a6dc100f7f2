#include "settings/addkeybutton.h"

#include "state/commandbus.h"
#include "widgets/appcolors.h"
#include "preferences/keysetuprouter.h"

namespace fq {

AddKeyButton::AddKeyButton(APIKeyKind kind, QWidget *parent, OpenSettings openSettings)
    : QPushButton(title(kind), parent), m_kind(kind), m_openSettings(std::move(openSettings))
{
    setObjectName(QStringLiteral("addKey-") + apiKeyFileKey(kind));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(AppFonts::caption());
    // A link: the accent's blue-ish link colour of the palette, no frame.
    setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); text-align: left; }"
                       "QPushButton:hover { text-decoration: underline; }"));
    if (!m_openSettings)
        m_openSettings = [] { CommandBus::shared().post(QStringLiteral("FernquarryShowSettings")); };
    connect(this, &QPushButton::clicked, this, [this] {
        // The request first: the window consumes it when it shows (or at once when already open).
        KeySetupRouter::shared().setFocusRequest(m_kind);
        m_openSettings();
    });
}

QString AddKeyButton::title(APIKeyKind kind)
{
    return kind == APIKeyKind::mapTiler ? tr("Add MapTiler key") : tr("Add ORS key");
}

} // namespace fq
