#pragma once

// The generated GPX file the import benchmarks read: 100 waypoints and one track of `points`
// track points with elevations and times, in segments of 100,000 points. Written in pieces so
// that generating the file does not count towards the memory of what reads it.

#include <QByteArray>
#include <QDateTime>
#include <QIODevice>

namespace fq::bench {

inline bool writeGeneratedGPX(QIODevice &out, int points)
{
    QByteArray gpx;
    gpx += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"bench\" "
           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n";
    for (int i = 0; i < 100; ++i)
        gpx += "<wpt lat=\"47." + QByteArray::number(i) + "\" lon=\"8.5\"><name>W" + QByteArray::number(i) +
               "</name></wpt>\n";
    gpx += "<trk><name>Long ride</name><trkseg>\n";
    const qint64 start = 1714552200; // 2024-05-01T08:30:00Z
    for (int i = 0; i < points; ++i) {
        if (i > 0 && i % 100000 == 0)
            gpx += "</trkseg><trkseg>\n";
        gpx += "<trkpt lat=\"" + QByteArray::number(46.0 + i * 1e-6, 'f', 7) + "\" lon=\"" +
               QByteArray::number(7.0 + i * 1.3e-6, 'f', 7) + "\"><ele>" +
               QByteArray::number(400 + (i % 2000) * 0.5, 'f', 1) + "</ele><time>" +
               QDateTime::fromSecsSinceEpoch(start + i, Qt::UTC).toString(Qt::ISODate).toLatin1() +
               "</time></trkpt>\n";
        if (gpx.size() > (1 << 20)) {
            if (out.write(gpx) < 0)
                return false;
            gpx.clear();
        }
    }
    gpx += "</trkseg></trk>\n</gpx>\n";
    return out.write(gpx) >= 0;
}

} // namespace fq::bench
