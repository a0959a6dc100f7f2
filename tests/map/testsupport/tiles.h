#pragma once

#include "common/fakehttpserver.h"

#include <QColor>
#include <QTemporaryDir>

namespace fq::test {

// A 256 × 256 PNG filled with colour, with a darker border and the tile's path written in it.
QByteArray tilePng(const QColor &colour, const QString &label = {});

// Serves tiles for paths /tiles/<z>/<x>/<y>.png (the colour follows z), and 404 for anything else.
FakeHttpResponse serveTiles(const FakeHttpRequest &request);
QColor colourForZoom(int z);

// Routes QStandardPaths and QSettings of the test to a temporary folder.
class IsolatedSettings
{
public:
    IsolatedSettings();
    ~IsolatedSettings();
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

} // namespace fq::test
