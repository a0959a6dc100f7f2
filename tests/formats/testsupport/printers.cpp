#include "printers.h"

#include "formats/gpxwriter.h"

#include <QFile>

namespace fq {

void PrintTo(const GPXExtensionElement &e, std::ostream *os)
{
    *os << e.toJson().toStdString();
}

// A document prints as the GPX it writes, which is the most readable form of a difference.
void PrintTo(const GPXDocument &d, std::ostream *os)
{
    *os << "\n" << GPXWriter::write(d, QStringLiteral("test")).toStdString() << "\n";
}

GPXExtensionElement element(std::optional<QString> namespaceURI, const QString &localName,
                            std::optional<QString> text, QList<GPXExtensionElement> children,
                            QMap<QString, QString> attributes)
{
    return GPXExtensionElement{std::move(namespaceURI), localName, std::move(attributes), std::move(text),
                               std::move(children)};
}

QByteArray testData(const char *name)
{
    // Tests run in tests/, so data/ is the fixture folder when FQ_TEST_DATA does not say otherwise.
    const QString root = qEnvironmentVariable("FQ_TEST_DATA", QStringLiteral("data"));
    QFile file(root + QStringLiteral("/formats/") + QLatin1String(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace fq
