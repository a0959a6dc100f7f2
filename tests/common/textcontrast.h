#pragma once

// Text as it was drawn, read back from a screenshot: the contrast between its ink and its
// background by the WCAG formula, so a test can tell readable text from text lost on its paper.

#include <QColor>
#include <QImage>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <map>
#include <ostream>

namespace fq::test {

inline double luminance(QRgb rgb)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(rgb)) + 0.7152 * channel(qGreen(rgb)) + 0.0722 * channel(qBlue(rgb));
}

inline double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `ink` laid over `paper`, its alpha blended in as a painter would.
inline QRgb over(const QColor &ink, const QColor &paper)
{
    const double a = ink.alphaF();
    const auto mix = [a](int top, int bottom) { return int(std::lround(top * a + bottom * (1.0 - a))); };
    return qRgb(mix(ink.red(), paper.red()), mix(ink.green(), paper.green()), mix(ink.blue(), paper.blue()));
}

// The contrast of `ink` (at its own alpha) on an opaque `paper`.
inline double contrast(const QColor &ink, const QColor &paper)
{
    return contrast(over(ink, paper), paper.rgb());
}

// The commonest colour of a text's box is its background, the pixel that stands out most from it
// the ink.
struct TextSample
{
    QRgb ink = 0;
    QRgb background = 0;
    double ratio = 1.0;
};

inline std::ostream &operator<<(std::ostream &out, const TextSample &sample)
{
    return out << QColor(sample.ink).name().toStdString() << " on " << QColor(sample.background).name().toStdString()
               << " (" << sample.ratio << ")";
}

inline TextSample sampleText(const QImage &image, const QRect &area)
{
    std::map<QRgb, int> counts;
    const QRect box = area & image.rect();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            ++counts[image.pixel(x, y) | 0xFF000000u];
    TextSample sample;
    if (counts.empty())
        return sample;
    sample.background = std::max_element(counts.begin(), counts.end(), [](const auto &a, const auto &b) {
                            return a.second < b.second;
                        })->first;
    for (const auto &entry : counts) {
        if (const double ratio = contrast(entry.first, sample.background); ratio > sample.ratio) {
            sample.ratio = ratio;
            sample.ink = entry.first;
        }
    }
    return sample;
}

} // namespace fq::test
