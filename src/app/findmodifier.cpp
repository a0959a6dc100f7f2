/*
 * Listens on the shared command bus and acts on a find request only when its own window answers as
 * the front one. The requested mode is compared with the open sheet's, and present() runs unless
 * they match.
 */
#include "app/findmodifier.h"

#include "app/contentview.h"
#include "state/appstate.h"
#include "state/commandbus.h"
#include "places/poisearch.h"
#include "places/ui/findsheet.h"

#include <QApplication>

namespace fq {

FindModifier::FindModifier(ContentView &content) : QObject(&content), m_content(content)
{
    setObjectName(QStringLiteral("findModifier"));
    CommandBus::shared().observe(QStringLiteral("FernquarryFind"), this, [this](const Command &command) {
        if (m_content.answersForFrontWindow())
            handleFindRequest(command.userInfo);
    });
}

FindMode FindModifier::requestedMode(const QVariantMap &userInfo)
{
    const QVariant mode = userInfo.value(QStringLiteral("mode"));
    // The type is checked because toString() would also accept a number; a missing mode, a number
    // or an unknown name all end as poi.
    if (mode.metaType() != QMetaType::fromType<QString>())
        return FindMode::poi;
    return FindMode::fromRawValue(mode.toString()).value_or(FindMode::poi);
}

void FindModifier::handleFindRequest(const QVariantMap &userInfo)
{
    const FindMode mode = requestedMode(userInfo);
    if (m_sheet && m_sheet->requestedMode() == mode)
        return;
    present(mode);
}

FindSheet *FindModifier::sheet() const
{
    return m_sheet;
}

std::shared_ptr<FindService> FindModifier::service()
{
    if (!m_service)
        m_service = std::make_shared<OnlineFindService>();
    return m_service;
}

void FindModifier::present(FindMode mode)
{
    if (m_sheet) {
        // A sheet of another mode gives way to a fresh one.
        FindSheet *old = m_sheet;
        // Forgotten and disconnected before it closes, so that the old sheet's finished signal
        // can't reset the mode set for its successor.
        m_sheet = nullptr;
        old->disconnect(this);
        old->close();
    }
    m_mode = mode;
    m_sheet = new FindSheet(*m_content.appState(), service(), mode, m_content.window());
    // Once closed the sheet deletes itself and the QPointer turns null.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, this, [this] { m_mode.reset(); });
    m_sheet->open();
}

} // namespace fq
