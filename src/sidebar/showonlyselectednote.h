#pragma once

// The banner over the top of the map while "Show Only Selected" is on: "Showing selected only"
// with a "Show All" button that turns the mode off, and a hint line while nothing is selected.

#include "widgets/glasspanel.h"

#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace fq {

class AppState;

class ShowOnlySelectedNote : public GlassPanel
{
    Q_OBJECT
public:
    ShowOnlySelectedNote(std::optional<QString> hint, std::function<void()> turnOff, QWidget *parent = nullptr);

    void setHint(const std::optional<QString> &hint);
    std::optional<QString> hint() const { return m_hint; }
    QPushButton *showAllButton() const { return m_showAll; }
    QLabel *hintLabel() const { return m_hintLabel; }

    // A banner that follows the window's state: shown while the mode is on, with the hint of the
    // current selection; "Show All" turns the mode off. Whoever lays out the map places it.
    static ShowOnlySelectedNote *make(AppState &state, QWidget *parent = nullptr);
    // The same banner, keeping itself at the top centre of `mapColumn`.
    static ShowOnlySelectedNote *attach(AppState &state, QWidget *mapColumn);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    std::optional<QString> m_hint;
    std::function<void()> m_turnOff;
    bool m_placesItself = false;
    QPushButton *m_showAll;
    QLabel *m_hintLabel;
};

} // namespace fq
