#pragma once

// Opens the geotag sheet over its main window when "FernquarryGeotagPhotos" is posted (File >
// Geotag Your Photos… and the task launcher), wired to the window's state: Show on Map pins the
// photos as the window's find results and moves its map to the first one.

#include <QObject>
#include <QPointer>

namespace fq {

class ContentView;
class GeotagSheet;

class GeotagModifier : public QObject
{
    Q_OBJECT
public:
    explicit GeotagModifier(ContentView &content);

    // The sheet is shown while this is true; closing it sets it back.
    bool show() const { return m_show; }
    void setShow(bool show);
    GeotagSheet *sheet() const;

private:

    ContentView &m_content;
    bool m_show = false;
    QPointer<GeotagSheet> m_sheet;
};

} // namespace fq
