#pragma once

// The small link a panel shows where a feature lacks its service key ("Add ORS key", "Add MapTiler
// key"): it asks the Settings window to focus that key's field and opens the window.

#include "preferences/apikeyfile.h"

#include <QPushButton>

#include <functional>

namespace fq {

class AddKeyButton : public QPushButton
{
    Q_OBJECT
public:
    // Opens the Settings window; by default it posts "FernquarryShowSettings", which the
    // application answers.
    using OpenSettings = std::function<void()>;
    explicit AddKeyButton(APIKeyKind kind, QWidget *parent = nullptr, OpenSettings openSettings = {});

    APIKeyKind kind() const { return m_kind; }
    // "Add MapTiler key", "Add ORS key".
    static QString title(APIKeyKind kind);

private:
    APIKeyKind m_kind;
    OpenSettings m_openSettings;
};

} // namespace fq
