#include "tiles.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

namespace fq::test {

QByteArray tilePng(const QColor &colour, const QString &label)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    {
        QPainter p(&image);
        p.setPen(QPen(colour.darker(140), 2));
        p.drawRect(1, 1, 253, 253);
        if (!label.isEmpty()) {
            p.setPen(Qt::black);
            p.drawText(QRect(0, 0, 256, 256), Qt::AlignCenter, label);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QColor colourForZoom(int z)
{
    return QColor::fromHsv((z * 47) % 360, 60, 235);
}

FakeHttpResponse serveTiles(const FakeHttpRequest &request)
{
    static const QRegularExpression re(QStringLiteral("^/tiles/(\\d+)/(\\d+)/(\\d+)\\.png$"));
    const auto m = re.match(QString::fromLatin1(request.path()));
    if (!m.hasMatch())
        return {404, "text/plain", "not found"};
    const int z = m.captured(1).toInt();
    return {200, "image/png",
            tilePng(colourForZoom(z), m.captured(1) + "/" + m.captured(2) + "/" + m.captured(3))};
}

IsolatedSettings::IsolatedSettings()
{
    QStandardPaths::setTestModeEnabled(true);
    qputenv("XDG_CONFIG_HOME", m_dir.filePath("config").toUtf8());
    qputenv("XDG_CACHE_HOME", m_dir.filePath("cache").toUtf8());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("config"));
    QSettings().clear();
}

IsolatedSettings::~IsolatedSettings()
{
    QSettings().clear();
}

} // namespace fq::test
