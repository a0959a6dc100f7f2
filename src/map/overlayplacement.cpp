#include "map/overlayplacement.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <optional>

namespace fq {

namespace {

// The part of the map a panel may use: its margins at the edges it is aligned to, `edge` at the
// others.
QRect allowedArea(const QRect &bounds, const OverlayPanel &panel, int edge)
{
    const Qt::Alignment a = panel.alignment;
    const int left = a & Qt::AlignLeft ? panel.margins.left() : edge;
    const int right = a & Qt::AlignRight ? panel.margins.right() : edge;
    const int top = a & Qt::AlignTop ? panel.margins.top() : edge;
    const int bottom = a & Qt::AlignBottom ? panel.margins.bottom() : edge;
    return bounds.adjusted(left, top, -right, -bottom);
}

// Where the panel would go with nothing else on the map: at its edge or corner, or under (at the
// bottom edge: above) the panel before it in its slot.
QPoint anchorFor(const QRect &bounds, const QRect &area, const OverlayPanel &panel, QSize size,
                 const std::optional<QRect> &previous)
{
    const Qt::Alignment a = panel.alignment;
    int x = bounds.left() + (bounds.width() - size.width()) / 2;
    if (a & Qt::AlignLeft)
        x = area.left();
    else if (a & Qt::AlignRight)
        x = area.right() + 1 - size.width();
    else
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - size.width()));

    int y = bounds.top() + (bounds.height() - size.height()) / 2;
    if (previous)
        y = a & Qt::AlignBottom ? previous->top() - panel.spacing - size.height()
                                : previous->bottom() + 1 + panel.spacing;
    else if (a & Qt::AlignTop)
        y = area.top();
    else if (a & Qt::AlignBottom)
        y = area.bottom() + 1 - size.height();
    else
        y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - size.height()));
    return {x, y};
}

struct Spot
{
    QPoint point;
    int cost = 0; // the distance moved along both axes
};

// The free spot nearest the anchor in the directions the panel may slide; none when every spot
// touches an obstacle or leaves the area.
std::optional<Spot> nearestFreeSpot(QPoint anchor, QSize size, const QRect &area,
                                    const QList<QRect> &obstacles, int slide, int gap)
{
    QList<int> xs{anchor.x()};
    QList<int> ys{anchor.y()};
    for (const QRect &o : obstacles) {
        if (slide & OverlayPanel::left && o.left() - gap - size.width() < anchor.x())
            xs << o.left() - gap - size.width();
        if (slide & OverlayPanel::right && o.right() + 1 + gap > anchor.x())
            xs << o.right() + 1 + gap;
        if (slide & OverlayPanel::up && o.top() - gap - size.height() < anchor.y())
            ys << o.top() - gap - size.height();
        if (slide & OverlayPanel::down && o.bottom() + 1 + gap > anchor.y())
            ys << o.bottom() + 1 + gap;
    }
    std::optional<Spot> best;
    for (int y : std::as_const(ys)) {
        for (int x : std::as_const(xs)) {
            const QRect r(QPoint(x, y), size);
            if (!area.contains(r))
                continue;
            const QRect clearance = r.adjusted(-gap, -gap, gap, gap);
            if (std::any_of(obstacles.cbegin(), obstacles.cend(),
                            [&](const QRect &o) { return clearance.intersects(o); }))
                continue;
            const int cost = std::abs(x - anchor.x()) + std::abs(y - anchor.y());
            if (!best || cost < best->cost)
                best = Spot{QPoint(x, y), cost};
        }
    }
    return best;
}

} // namespace

QList<OverlayPlace> OverlayPlacement::placeAll(const QRect &bounds, const QList<OverlayPanel> &panels,
                                               const QList<QRect> &marks, const QList<bool> &hidden) const
{
    QList<OverlayPlace> result(panels.size());
    QList<QRect> placed;
    for (qsizetype i = 0; i < panels.size(); ++i) {
        if (hidden.at(i))
            continue;
        const OverlayPanel &panel = panels.at(i);
        std::optional<QRect> previous;
        for (qsizetype j = 0; j < i; ++j) {
            if (panels.at(j).slot == panel.slot && result.at(j).isShown())
                previous = result.at(j).rect;
        }
        QList<QRect> obstacles = placed;
        if (panel.avoidsMarks)
            obstacles << marks;
        const QRect area = allowedArea(bounds, panel, edge);
        // A smaller form near its place beats the full one moved far away.
        int bestCost = std::numeric_limits<int>::max();
        for (qsizetype form = 0; form < panel.forms.size(); ++form) {
            const QSize size = panel.forms.at(form);
            if (size.isEmpty() || size.width() > area.width() || size.height() > area.height())
                continue;
            const QPoint anchor = anchorFor(bounds, area, panel, size, previous);
            const std::optional<Spot> spot = nearestFreeSpot(anchor, size, area, obstacles, panel.slide, gap);
            if (spot && spot->cost + formPenalty * int(form) < bestCost) {
                bestCost = spot->cost + formPenalty * int(form);
                result[i] = OverlayPlace{QRect(spot->point, size), int(form)};
            }
            if (bestCost == 0)
                break;
        }
        if (result.at(i).isShown())
            placed << result.at(i).rect;
    }
    return result;
}

QList<OverlayPlace> OverlayPlacement::place(const QRect &bounds, const QList<OverlayPanel> &panels,
                                            const QList<QRect> &marks) const
{
    QList<bool> hidden(panels.size(), false);
    for (qsizetype round = 0; round <= panels.size(); ++round) {
        const QList<OverlayPlace> result = placeAll(bounds, panels, marks, hidden);
        // The most important panel without a place (the first of equals).
        qsizetype failed = -1;
        for (qsizetype i = 0; i < panels.size(); ++i) {
            if (!hidden.at(i) && !result.at(i).isShown() &&
                (failed < 0 || panels.at(i).importance > panels.at(failed).importance))
                failed = i;
        }
        if (failed < 0)
            return result;
        // The less important panels shown, least important first (of equals, the one placed last).
        QList<qsizetype> lesser;
        for (qsizetype i = 0; i < panels.size(); ++i) {
            if (result.at(i).isShown() && panels.at(i).importance < panels.at(failed).importance)
                lesser << i;
        }
        std::stable_sort(lesser.begin(), lesser.end(), [&](qsizetype a, qsizetype b) {
            return panels.at(a).importance < panels.at(b).importance ||
                   (panels.at(a).importance == panels.at(b).importance && a > b);
        });
        auto fits = [&](const QList<bool> &trial) {
            return placeAll(bounds, panels, marks, trial).at(failed).isShown();
        };
        QList<bool> trial = hidden;
        QList<qsizetype> steppedAside;
        bool found = false;
        for (qsizetype candidate : std::as_const(lesser)) {
            trial[candidate] = true;
            steppedAside << candidate;
            if (fits(trial)) {
                found = true;
                break;
            }
        }
        if (!found) {
            hidden[failed] = true;
            continue;
        }
        // Those the panel turned out not to need come back, the most important first.
        for (auto it = steppedAside.crbegin() + 1; it != steppedAside.crend(); ++it) {
            trial[*it] = false;
            if (!fits(trial))
                trial[*it] = true;
        }
        hidden = trial;
    }
    return placeAll(bounds, panels, marks, hidden);
}

} // namespace fq
