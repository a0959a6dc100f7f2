// Where the floating panels over a map go: corners and edges with their margins, stacks, panels
// that slide or shrink out of each other's way, the less important ones stepping aside, and
// spots of the map kept clear — and, over a sweep of map sizes, no two panels ever overlapping.
#include "map/overlayplacement.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

using P = OverlayPanel;

OverlayPanel panel(int slot, Qt::Alignment alignment, QMargins margins, QList<QSize> forms, int importance,
                   int slide = 0)
{
    OverlayPanel p;
    p.slot = slot;
    p.alignment = alignment;
    p.margins = margins;
    p.forms = std::move(forms);
    p.importance = importance;
    p.slide = slide;
    return p;
}

// The panels of a main window's map, at the sizes they ask for, in the order they claim room.
enum Index {
    search,
    placeCard,
    locationCard,
    controls,
    credits,
    overview,
    measure,
    bar,
    notice,
    readout,
    scale,
    card
};
QList<OverlayPanel> windowPanels()
{
    const auto tl = Qt::AlignTop | Qt::AlignLeft;
    QList<OverlayPanel> panels{
        panel(1, tl, {12, 12, 12, 12}, {{300, 40}, {250, 40}}, 100, P::down),
        panel(1, tl, {12, 12, 12, 12}, {{380, 96}}, 85, P::down),
        panel(1, tl, {12, 12, 12, 12}, {{380, 88}}, 80, P::down),
        panel(2, Qt::AlignBottom | Qt::AlignRight, {16, 16, 16, 16}, {{36, 147}}, 95, P::up),
        panel(6, Qt::AlignBottom | Qt::AlignLeft, {6, 6, 6, 6}, {{230, 21}}, 90),
        panel(4, Qt::AlignTop | Qt::AlignRight, {12, 12, 12, 12}, {{208, 148}}, 40, P::down),
        panel(4, Qt::AlignTop | Qt::AlignRight, {12, 12, 12, 12}, {{220, 132}}, 70, P::down),
        panel(3, Qt::AlignBottom | Qt::AlignHCenter, {0, 0, 0, 16},
              {{640, 44}, {547, 44}, {372, 44}, {250, 44}}, 60, P::up | P::left | P::right),
        panel(7, Qt::AlignTop | Qt::AlignHCenter, {0, 60, 0, 0}, {{360, 34}}, 65,
              P::down | P::left | P::right),
        panel(5, Qt::AlignBottom | Qt::AlignLeft, {12, 0, 0, 30}, {{280, 28}}, 50, P::up),
        panel(9, Qt::AlignBottom | Qt::AlignLeft, {8, 0, 0, 12}, {{158, 22}}, 45, P::up),
        panel(8, Qt::AlignCenter, {}, {{364, 250}}, 30, P::up | P::down | P::left | P::right),
    };
    panels[card].avoidsMarks = true;
    return panels;
}

} // namespace

TEST(OverlayPlacement, PanelsWithRoomTakeTheirCornersAndStack)
{
    const int gap = OverlayPlacement().gap;
    const QRect bounds(0, 0, 1300, 900);
    const QList<OverlayPlace> places = OverlayPlacement().place(bounds, windowPanels());
    const struct
    {
        int index;
        QRect rect;
    } expected[] = {
        {search, {12, 12, 300, 40}},
        {placeCard, {12, 60, 380, 96}},
        {locationCard, {12, 164, 380, 88}},
        {controls, {1300 - 16 - 36, 900 - 16 - 147, 36, 147}},
        {credits, {6, 900 - 6 - 21, 230, 21}},
        {notice, {(1300 - 360) / 2, 60, 360, 34}},
        {bar, {(1300 - 640) / 2, 900 - 16 - 44, 640, 44}},
        {overview, {1300 - 12 - 208, 12, 208, 148}},
        {measure, {1300 - 12 - 220, 12 + 148 + 8, 220, 132}}, // below the overview
        // 30 above the bottom would come too near the credits: the readout rises clear of them,
        // and the scale sits above it.
        {readout, {12, 900 - 6 - 21 - gap - 28, 280, 28}},
        {scale, {8, 900 - 6 - 21 - gap - 28 - gap - 22, 158, 22}},
        {card, {(1300 - 364) / 2, (900 - 250) / 2, 364, 250}},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(places.at(e.index).rect, e.rect) << "panel " << e.index;
        EXPECT_EQ(places.at(e.index).form, 0) << "panel " << e.index;
    }
}

TEST(OverlayPlacement, ThePanelInTheWaySlidesOrShrinks)
{
    const int gap = OverlayPlacement().gap;
    // A 700-point map: the full bar would run into the controls column (or have to climb over
    // it); it leaves out its pan group and rises just clear of the credits.
    const QList<OverlayPlace> places = OverlayPlacement().place(QRect(0, 0, 700, 740), windowPanels());
    const OverlayPlace &barPlace = places.at(bar);
    ASSERT_TRUE(barPlace.isShown());
    EXPECT_EQ(barPlace.form, 1);
    EXPECT_EQ(barPlace.rect, QRect((700 - 547) / 2, 740 - 6 - 21 - gap - 44, 547, 44));
    // The readout rises above the bar it would have run into.
    EXPECT_EQ(places.at(readout).rect.bottom() + 1 + gap, barPlace.rect.top());
    // The overview still fits beside the cards.
    EXPECT_EQ(places.at(overview).rect.topLeft(), QPoint(700 - 12 - 208, 12));

    // A 560-point map: the top right stack moves below the cards, the notice finds its room
    // below that, and the bar keeps only its middle.
    const QList<OverlayPlace> narrow = OverlayPlacement().place(QRect(0, 0, 560, 740), windowPanels());
    EXPECT_EQ(narrow.at(overview).rect.top(), narrow.at(locationCard).rect.bottom() + 1 + gap);
    EXPECT_EQ(narrow.at(measure).rect.top(), narrow.at(overview).rect.bottom() + 1 + 8);
    EXPECT_TRUE(narrow.at(notice).isShown());
    EXPECT_EQ(narrow.at(bar).form, 2);
}

TEST(OverlayPlacement, TheLessImportantStepAsideForTheMoreImportant)
{
    // Too short for the overview and the measuring panel one under the other: the overview goes,
    // the panel takes the top.
    const QList<OverlayPanel> panels{
        panel(4, Qt::AlignTop | Qt::AlignRight, {12, 12, 12, 12}, {{208, 148}}, 40, P::down),
        panel(4, Qt::AlignTop | Qt::AlignRight, {12, 12, 12, 12}, {{220, 132}}, 70, P::down),
        panel(5, Qt::AlignBottom | Qt::AlignLeft, {12, 0, 0, 12}, {{200, 28}}, 10, P::up),
    };
    const QList<OverlayPlace> places = OverlayPlacement().place(QRect(0, 0, 800, 200), panels);
    EXPECT_FALSE(places.at(0).isShown());
    EXPECT_EQ(places.at(1).rect, QRect(800 - 12 - 220, 12, 220, 132));
    // The readout was not in the way and keeps its place.
    EXPECT_EQ(places.at(2).rect, QRect(12, 200 - 12 - 28, 200, 28));

    // A panel nothing can make room for steps aside itself, and the others stay.
    const QList<OverlayPanel> tooBig{
        panel(1, Qt::AlignTop | Qt::AlignLeft, {12, 12, 12, 12}, {{100, 40}}, 10),
        panel(2, Qt::AlignCenter, {}, {{900, 40}}, 90),
    };
    const QList<OverlayPlace> big = OverlayPlacement().place(QRect(0, 0, 800, 600), tooBig);
    EXPECT_TRUE(big.at(0).isShown());
    EXPECT_FALSE(big.at(1).isShown());
}

TEST(OverlayPlacement, MarksStayInSight)
{
    // The empty-map card gives way to a pin at the middle of the map.
    const QRect pin(1300 / 2 - 24, 900 / 2 - 48, 48, 64);
    const QList<OverlayPlace> places =
        OverlayPlacement().place(QRect(0, 0, 1300, 900), windowPanels(), {pin});
    ASSERT_TRUE(places.at(card).isShown());
    const int gap = OverlayPlacement().gap;
    EXPECT_FALSE(places.at(card).rect.adjusted(-gap, -gap, gap, gap).intersects(pin));
    // Only the card minds the marks.
    EXPECT_EQ(places.at(search).rect, QRect(12, 12, 300, 40));
}

TEST(OverlayPlacement, NoTwoPanelsEverOverlapAtAnyMapSize)
{
    const OverlayPlacement placement;
    const QList<OverlayPanel> panels = windowPanels();
    for (int width = 280; width <= 1700; width += 23) {
        for (int height = 380; height <= 1100; height += 41) {
            const QRect bounds(0, 0, width, height);
            const QRect pin(width / 2 - 24, height / 2 - 48, 48, 64);
            const QList<OverlayPlace> places = placement.place(bounds, panels, {pin});
            ASSERT_TRUE(places.at(search).isShown()) << width << "×" << height;
            for (qsizetype i = 0; i < places.size(); ++i) {
                if (!places.at(i).isShown())
                    continue;
                ASSERT_TRUE(bounds.contains(places.at(i).rect)) << width << "×" << height << " panel " << i;
                if (i == card) {
                    ASSERT_FALSE(places.at(i).rect.intersects(pin)) << width << "×" << height;
                }
                for (qsizetype j = i + 1; j < places.size(); ++j) {
                    if (places.at(j).isShown()) {
                        ASSERT_FALSE(places.at(i).rect.adjusted(-5, -5, 5, 5).intersects(places.at(j).rect))
                            << width << "×" << height << " panels " << i << " and " << j;
                    }
                }
            }
            // Where everything fits, nothing steps aside.
            if (width >= 1300 && height >= 900) {
                for (qsizetype i = 0; i < places.size(); ++i)
                    ASSERT_TRUE(places.at(i).isShown()) << width << "×" << height << " panel " << i;
            }
        }
    }
}
