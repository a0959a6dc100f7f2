#pragma once

// Presents the Find sheet over its main window when a Find menu item posts "FernquarryFind" with
// a mode. While the sheet is open, a request for the mode it was opened with changes nothing and
// a request for another mode replaces it with a fresh sheet in that mode.

#include "places/findsheetmodel.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace fq {

class ContentView;
class FindService;
class FindSheet;

class FindModifier : public QObject
{
    Q_OBJECT
public:
    explicit FindModifier(ContentView &content);

    // The mode of a request: "mode" read as a mode, the points of interest for anything else.
    static FindMode requestedMode(const QVariantMap &userInfo);
    void handleFindRequest(const QVariantMap &userInfo);

    std::optional<FindMode> mode() const { return m_mode; }
    FindSheet *sheet() const;

    // The services the sheets search with (tests put a fake in place).
    void setService(std::shared_ptr<FindService> service) { m_service = std::move(service); }
    std::shared_ptr<FindService> service();

private:
    void present(FindMode mode);

    ContentView &m_content;
    std::optional<FindMode> m_mode;
    QPointer<FindSheet> m_sheet;
    std::shared_ptr<FindService> m_service;
};

} // namespace fq
