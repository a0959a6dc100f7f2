/*
 * Draws a trip sheet on a page measured in points and turns such pages into PDF data or an image.
 * The paint method works downwards with one running y: the title comes first, and each later block
 * is measured, drawn if it ends above the footer's limit, and then moves y past itself. The same
 * method serves both outputs, because toImage scales its painter and the PDF writer runs at 72
 * dpi, where one unit is one point. The PDF functions build the document in a local byte array and
 * hand it over only once the painter has ended without an error.
 */
#include "trips/tripsheetview.h"

#include "formats/coordinateformat.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace fq {

namespace {

const QColor secondaryColor(0x6E, 0x6E, 0x73);

// The application's sans-serif face at a size in points. Pixel sizes are used because the page's
// unit is the point on every device it is painted on (PDF at 72 dpi, checking images at any
// scale), so the text never grows with a device's resolution.
QFont pageFont(int points, QFont::Weight weight = QFont::Normal)
{
    QFont font(QStringLiteral("sans-serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(points);
    font.setWeight(weight);
    return font;
}

// Lays text out in lines of at most width, breaking between words, or anywhere in a word too
// long for a line. Draws it when painter is given; gives the height either way.
double wrappedText(QPainter *painter, const QString &text, const QFont &font, QPointF topLeft, double width,
                   const QColor &color = Qt::black)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double height = 0;
    // A line needs its width before its height is read, since the width decides how much text it
    // takes. An invalid line means the text is used up.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    // Empty text counts as one line of the font, so a blank title or stop name still takes up its
    // space.
    if (text.isEmpty())
        height = QFontMetricsF(font).height();
    if (painter) {
        painter->save();
        painter->setPen(color);
        layout.draw(painter, topLeft);
        painter->restore();
    }
    return height;
}

QString unitText(const UnitText &text)
{
    return text.first + QLatin1Char(' ') + text.second;
}

} // namespace

TripSheetView::TripSheetView(TripSheet sheet, std::optional<QImage> map, MeasurementSystem system)
    : m_sheet(std::move(sheet)), m_map(std::move(map)), m_system(system)
{
}

void TripSheetView::paint(QPainter &painter) const
{
    // Pens, fonts and hints set below are undone by the restore at the end, so a painter shared by
    // several pages starts each one in the same state.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.fillRect(QRectF(0, 0, pageWidth, pageHeight), Qt::white);

    const double left = margin;
    const double width = pageWidth - 2 * margin;

    // The footer sits at the bottom of the column; rows that would reach it are left out.
    const QFont footerFont = pageFont(8);
    const double footerHeight = QFontMetricsF(footerFont).height();
    const double footerTop = pageHeight - margin - footerHeight;
    // With a footer font 10 points high, footerTop is 842 − 36 − 10 = 796 and limit is 784. Blocks
    // must end at or above that line, which keeps one row spacing free over the footer.
    const double limit = footerTop - rowSpacing;
    painter.setFont(footerFont);
    painter.setPen(secondaryColor);
    painter.drawText(QRectF(left, footerTop, width, footerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Made with Fernquarry"));

    double y = margin;
    // The lambda holds y by reference, so each call tests the position reached so far and not the
    // one at the top of the page.
    auto fits = [&](double height) { return y + height <= limit; };

    // Title: wrapped inside the column; an endless title is cut where the footer begins.
    const QFont titleFont = pageFont(22, QFont::Bold);
    const double titleHeight = wrappedText(nullptr, m_sheet.title, titleFont, {}, width);
    painter.save();
    painter.setClipRect(QRectF(left, y, width, std::max(0.0, limit - y)));
    wrappedText(&painter, m_sheet.title, titleFont, QPointF(left, y), width);
    painter.restore();
    // y moves by the full height, not the clipped one. After a title that runs past the limit,
    // fits therefore fails for the blocks below and they are left out.
    y += titleHeight + rowSpacing;

    // Map picture, fitted into the column's width and 300 points, centred, with a thin frame.
    if (m_map && !m_map->isNull() && fits(1)) {
        // The column is 595 − 72 = 523 points wide. A picture of 1046 × 800 is limited by the
        // height: the factor is 300 / 800 = 0.375, giving 392.25 × 300 with 65.375 points free on
        // either side. A smaller picture is enlarged in the same way.
        const QSizeF fitted = QSizeF(m_map->size()).scaled(QSizeF(width, mapHeight), Qt::KeepAspectRatio);
        const double boxHeight = fitted.height();
        if (fits(boxHeight)) {
            const QRectF target(left + (width - fitted.width()) / 2, y, fitted.width(), fitted.height());
            painter.drawImage(target, *m_map);
            painter.setPen(QPen(QColor(128, 128, 128, 102), 1));
            painter.setBrush(Qt::NoBrush);
            // A pen 1 point wide is centred on its line, so moving the frame in by half a point
            // keeps it within the picture's edges.
            painter.drawRect(target.adjusted(0.5, 0.5, -0.5, -0.5));
            y += boxHeight + rowSpacing;
        }
    }

    // Totals: four label-over-value blocks, 24 points apart.
    const QFont labelFont = pageFont(9);
    const QFont valueFont = pageFont(14, QFont::DemiBold);
    const QFontMetricsF labelMetrics(labelFont), valueMetrics(valueFont);
    const QString dash = QStringLiteral("—");
    // A missing climb or descent prints as a dash, while a stored zero is still formatted as an
    // elevation.
    const QList<std::pair<QString, QString>> totals = {
        {QStringLiteral("Distance"), unitText(formatDistance(m_system, m_sheet.distanceMeters))},
        {QStringLiteral("Time"), formatTripDuration(m_sheet.durationSeconds)},
        {QStringLiteral("Climb"),
         m_sheet.ascentMeters ? unitText(formatElevation(m_system, *m_sheet.ascentMeters)) : dash},
        {QStringLiteral("Descent"),
         m_sheet.descentMeters ? unitText(formatElevation(m_system, *m_sheet.descentMeters)) : dash},
    };
    const double totalsHeight = labelMetrics.height() + 2 + valueMetrics.height();
    if (fits(totalsHeight)) {
        double x = left;
        for (const auto &[label, value] : totals) {
            painter.setFont(labelFont);
            painter.setPen(secondaryColor);
            // The rectangle is as wide as the column rather than the block, so a text is not cut
            // to its block's width; the blocks are kept apart by x alone.
            painter.drawText(QRectF(x, y, width, labelMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             label);
            painter.setFont(valueFont);
            painter.setPen(Qt::black);
            painter.drawText(QRectF(x, y + labelMetrics.height() + 2, width, valueMetrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, value);
            // The wider of the two texts sets the step: a label of 40 points over a value of 62
            // puts the next block 62 + 24 = 86 points further right.
            x += std::max(labelMetrics.horizontalAdvance(label), valueMetrics.horizontalAdvance(value)) + 24;
        }
        y += totalsHeight + rowSpacing;
    }

    const QFont headlineFont = pageFont(13, QFont::DemiBold);
    const double headlineHeight = QFontMetricsF(headlineFont).height();
    auto heading = [&](const QString &text) {
        painter.setFont(headlineFont);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(left, y, width, headlineHeight), Qt::AlignLeft | Qt::AlignVCenter, text);
        y += headlineHeight + rowSpacing;
    };

    // Elevation profile, only with at least two samples.
    if (m_sheet.profile.size() >= 2 && fits(headlineHeight + rowSpacing + profileHeight)) {
        heading(QStringLiteral("Elevation"));
        const QRectF box(left, y, width, profileHeight);
        painter.fillRect(box, QColor(128, 128, 128, 20));
        QPen pen(Qt::black, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(profilePath(m_sheet.profile, box));
        y += profileHeight + rowSpacing;
    }

    // Stops: the heading also without stops, then at most 24 rows.
    if (fits(headlineHeight))
        heading(QStringLiteral("Stops"));
    else
        y = limit + 1;
    const QFont stopFont = pageFont(11);
    const QFontMetricsF stopMetrics(stopFont);
    const double numberWidth = 24, gap = 8;
    for (qsizetype i = 0; i < m_sheet.stops.size() && i < maximumStops; ++i) {
        const TripSheet::Stop &stop = m_sheet.stops[i];
        const QString distance = formatStopDistance(m_system, stop.distanceMeters);
        const double distanceWidth = stopMetrics.horizontalAdvance(distance);
        const double nameLeft = left + numberWidth + gap;
        // The name gets what the number and the distance leave. With left at 36, nameLeft is 36 +
        // 24 + 8 = 68, and a distance 50 points wide leaves 36 + 523 − 50 − 8 − 68 = 433. The
        // minimum of 1 keeps the layout width positive beside a very long distance.
        const double nameWidth = std::max(1.0, left + width - distanceWidth - gap - nameLeft);
        const double nameHeight = wrappedText(nullptr, stop.name, stopFont, {}, nameWidth);
        const double rowHeight = std::max(nameHeight, stopMetrics.height());
        // The list ends at the first row that doesn't fit instead of trying shorter ones after it,
        // so the printed stops are an unbroken run from the start.
        if (!fits(rowHeight))
            break;
        painter.setFont(stopFont);
        painter.setPen(Qt::black);
        const QRectF row(left, y, width, rowHeight);
        painter.drawText(QRectF(left, y, numberWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(stop.number) + QLatin1Char('.'));
        wrappedText(&painter, stop.name, stopFont, QPointF(nameLeft, y + (rowHeight - nameHeight) / 2),
                    nameWidth);
        painter.setFont(stopFont);
        painter.drawText(row, Qt::AlignRight | Qt::AlignVCenter, distance);
        y += rowHeight + rowSpacing;
    }
    painter.restore();
}

QImage TripSheetView::toImage(double scale) const
{
    // Sizes are rounded up so that the page's last part of a pixel is kept: at a scale of 1.5,
    // 892.5 × 1263 becomes 893 × 1263. The white fill covers what the page itself only partly
    // reaches.
    QImage image(int(std::ceil(pageWidth * scale)), int(std::ceil(pageHeight * scale)), QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    paint(painter);
    return image;
}

QPolygonF profilePoints(const QList<ProfileSample> &samples, const QRectF &rect)
{
    QPolygonF points;
    // The negated comparison also turns away a last distance that is not a number, which a test
    // for <= 0 would let through to the division below.
    if (samples.isEmpty() || !(samples.last().x > 0))
        return points;
    double low = samples.first().ele, high = samples.first().ele;
    for (const ProfileSample &sample : samples) {
        low = std::min(low, sample.ele);
        high = std::max(high, sample.ele);
    }
    // The minimum keeps a flat profile from dividing by zero and small wobbles from looking like
    // hills: between 100 m and 100.4 m the line rises by 0.4 of the height, not all of it.
    const double range = std::max(1.0, high - low);
    // The last sample stands for the full width, so the samples have to come in order of distance;
    // an earlier one with a larger x would land to the right of rect.
    const double last = samples.last().x;
    points.reserve(samples.size());
    for (const ProfileSample &sample : samples) {
        // In a box of 523 × 90, a sample at 2,500 of 10,000 m and at 150 m between 100 and 300
        // lies 130.75 from the left and 22.5 above the bottom. The height is subtracted because y
        // grows downwards.
        points.append(QPointF(rect.left() + sample.x / last * rect.width(),
                              rect.bottom() - (sample.ele - low) / range * rect.height()));
    }
    return points;
}

QPainterPath profilePath(const QList<ProfileSample> &samples, const QRectF &rect)
{
    QPainterPath path;
    const QPolygonF points = profilePoints(samples, rect);
    if (points.isEmpty())
        return path;
    // A single sample gives a path with a starting point and no line, which is why paint asks for
    // two.
    path.moveTo(points.first());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

namespace {

// Every page of 595 × 842 points (or the size given), no margins, one unit a point.
void setUpWriter(QPdfWriter &writer, double width, double height)
{
    writer.setResolution(72);
    writer.setPageSize(QPageSize(QSizeF(width, height), QPageSize::Point));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    writer.setCreator(QStringLiteral("Fernquarry"));
}

// QPdfWriter always makes a first page, so a document of no sheets is written by hand: a catalog
// and a page tree without kids, with a correct cross-reference table.
QByteArray emptyPDF()
{
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Each offset is taken just before its object is added. The header is 9 bytes long, so the
    // first object is at 9 and is listed as 0000000009.
    offsets.append(pdf.size());
    pdf += "1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n";
    offsets.append(pdf.size());
    pdf += "2 0 obj\n<< /Type /Pages /Kids [] /Count 0 >>\nendobj\n";
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 3\n0000000000 65535 f \n";
    // A cross-reference entry has to be exactly 20 bytes: ten digits of offset and the ten bytes
    // after them, including the space before the line end.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

} // namespace

void renderPDFPage(const std::function<void(QPainter &)> &render, QByteArray &buffer, double width,
                   double height)
{
    // The document grows in a local array, so an early return leaves the caller's buffer
    // untouched. The inner block destroys the painter, then the writer, then the device before the
    // data is read.
    QByteArray data;
    {
        QBuffer device(&data);
        if (!device.open(QIODevice::WriteOnly))
            return;
        QPdfWriter writer(&device);
        // The page setup has to come before the painter begins, because a later change of layout
        // would not reach the page already started.
        setUpWriter(writer, width, height);
        QPainter painter;
        if (!painter.begin(&writer))
            return;
        // Calling an empty std::function would throw, so without a render function the page simply
        // stays blank.
        if (render)
            render(painter);
        // Ending the painter makes the writer finish the document, so the data is complete only
        // after this call.
        if (!painter.end())
            return;
    }
    buffer.append(data);
}

std::optional<QByteArray> renderTripSheetsPDF(const QList<TripSheetPage> &pages, MeasurementSystem system)
{
    if (pages.isEmpty())
        return emptyPDF();
    QByteArray data;
    {
        QBuffer device(&data);
        if (!device.open(QIODevice::WriteOnly))
            return std::nullopt;
        QPdfWriter writer(&device);
        setUpWriter(writer, TripSheetView::pageWidth, TripSheetView::pageHeight);
        QPainter painter;
        if (!painter.begin(&writer))
            return std::nullopt;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // Beginning the painter already opens the first page. Three sheets therefore need two
            // calls of newPage, and one before the first sheet would leave a blank page in front.
            if (i > 0 && !writer.newPage())
                return std::nullopt;
            TripSheetView(pages[i].sheet, pages[i].map, system).paint(painter);
        }
        if (!painter.end())
            return std::nullopt;
    }
    if (data.isEmpty())
        return std::nullopt;
    return data;
}

} // namespace fq
