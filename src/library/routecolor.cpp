#include "library/routecolor.h"

#include "library/route.h"

#include <algorithm>

namespace fq {
namespace {

const QString garminNamespace = QLatin1String(gpxns::gpxExtensionsV3);

qsizetype routeExtensionIndex(const QList<GPXExtensionElement> &elements)
{
    const auto found = std::find_if(elements.cbegin(), elements.cend(), [](const GPXExtensionElement &e) {
        return e.namespaceURI == garminNamespace && e.localName == u"RouteExtension";
    });
    return found == elements.cend() ? -1 : found - elements.cbegin();
}

} // namespace

QList<GPXExtensionElement> routeExtensionElements(const Route &route)
{
    if (!route.extensions())
        return {};
    return GPXExtensionElement::decodeList(*route.extensions()).value_or(QList<GPXExtensionElement>{});
}

std::optional<QString> routeDisplayColor(const QList<GPXExtensionElement> &elements)
{
    const qsizetype index = routeExtensionIndex(elements);
    if (index < 0)
        return std::nullopt;
    for (const GPXExtensionElement &child : elements[index].children) {
        if (child.localName == u"DisplayColor")
            return child.text;
    }
    return std::nullopt;
}

bool setRouteDisplayColor(Route &route, const std::optional<QString> &color)
{
    QList<GPXExtensionElement> elements;
    if (route.extensions()) {
        std::optional<QList<GPXExtensionElement>> decoded =
            GPXExtensionElement::decodeList(*route.extensions());
        if (!decoded)
            return false;
        elements = std::move(*decoded);
    }

    const qsizetype index = routeExtensionIndex(elements);
    GPXExtensionElement container =
        index >= 0 ? elements[index] : GPXExtensionElement{garminNamespace, QStringLiteral("RouteExtension")};
    container.children.removeIf(
        [](const GPXExtensionElement &child) { return child.localName == u"DisplayColor"; });
    if (color)
        container.children.prepend(
            GPXExtensionElement{garminNamespace, QStringLiteral("DisplayColor"), {}, *color});

    if (index >= 0) {
        if (container.children.isEmpty())
            elements.removeAt(index);
        else
            elements[index] = std::move(container);
    } else if (!container.children.isEmpty()) {
        elements.append(std::move(container));
    }
    route.setExtensions(GPXExtensionElement::encodeList(elements));
    return true;
}

} // namespace fq
