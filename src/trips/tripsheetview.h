#pragma once

// The printed page of a trip sheet and the PDF documents made of such pages.
//
// TripSheetView paints one A4 page (595 × 842 points, black on white, always light) on any
// QPainter whose unit is the point: the title, the map picture, the four totals, the elevation
// profile, up to 24 stops and the footer. It is never a widget; the pages only go into PDF files
// (and into images for checking them).

#include "preferences/measurementsystem.h"
#include "trips/tripsheet.h"

#include <QByteArray>
#include <QImage>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <optional>

class QPainter;

namespace fq {

class TripSheetView
{
public:
    static constexpr double pageWidth = 595;
    static constexpr double pageHeight = 842;
    static constexpr double margin = 36;
    static constexpr double rowSpacing = 12;
    static constexpr int maximumStops = 24;
    static constexpr double mapHeight = 300;
    static constexpr double profileHeight = 90;

    TripSheetView(TripSheet sheet, std::optional<QImage> map, MeasurementSystem system);

    // Paints the page with its top-left corner at the painter's origin, one unit a point.
    void paint(QPainter &painter) const;
    // The page as a picture, scale pixels a point (for checking pages on screen and in tests).
    QImage toImage(double scale = 1) const;

private:
    TripSheet m_sheet;
    std::optional<QImage> m_map;
    MeasurementSystem m_system;
};

// Where the profile's samples lie in rect: distance from the left edge to the last sample's
// distance at the right edge, elevation from the lowest at the bottom edge to the highest at the
// top (a range of at least 1 m). Empty without samples or when the last distance is not above 0.
QPolygonF profilePoints(const QList<ProfileSample> &samples, const QRectF &rect);
// The open line through those points.
QPainterPath profilePath(const QList<ProfileSample> &samples, const QRectF &rect);

// A one-page PDF of width × height points painted by render, appended to buffer; buffer stays as
// it was when no PDF can be made.
void renderPDFPage(const std::function<void(QPainter &)> &render, QByteArray &buffer, double width,
                   double height);

struct TripSheetPage
{
    TripSheet sheet;
    std::optional<QImage> map;
};

// One A4 page per sheet, in order; a document whose page tree is empty for no sheets; nothing when
// no PDF can be made.
std::optional<QByteArray> renderTripSheetsPDF(const QList<TripSheetPage> &pages, MeasurementSystem system);

} // namespace fq
