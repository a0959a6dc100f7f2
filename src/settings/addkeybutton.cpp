#include "settings/addkeybutton.h"

#include "state/commandbus.h"
#include "widgets/appcolors.h"
#include "preferences/keysetuprouter.h"

#include <QPointer>

namespace fq {

AddKeyButton::AddKeyButton(APIKeyKind kind, QWidget *parent, OpenSettings openSettings)
    : QPushButton(title(kind), parent), m_kind(kind), m_openSettings(std::move(openSettings))
{
    setObjectName(QStringLiteral("addKey-") + apiKeyFileKey(kind));
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setFont(AppFonts::caption());
    // A link in the palette's link colour, no frame. A style sheet fixes the palette of its
    // widget when it is set, and the button then hears of no appearance change: the widget around
    // it, which does, sets the sheet again.
    const auto restyle = [button = QPointer<AddKeyButton>(this)] {
        if (!button)
            return;
        button->setStyleSheet(QString());
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; padding: 0; color: palette(link); text-align: left; }"
                           "QPushButton:hover { text-decoration: underline; }"));
    };
    if (parentWidget())
        AppColors::followPalette(parentWidget(), restyle);
    else
        restyle();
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
