#include "formats/gpxdocument.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace fq {
namespace {

QJsonObject elementToObject(const GPXExtensionElement &element)
{
    QJsonObject object;
    if (element.namespaceURI)
        object.insert(QLatin1String("namespace"), *element.namespaceURI);
    object.insert(QLatin1String("localName"), element.localName);
    QJsonObject attributes;
    for (auto it = element.attributes.cbegin(); it != element.attributes.cend(); ++it)
        attributes.insert(it.key(), it.value());
    object.insert(QLatin1String("attributes"), attributes);
    if (element.text)
        object.insert(QLatin1String("text"), *element.text);
    QJsonArray children;
    for (const GPXExtensionElement &child : element.children)
        children.append(elementToObject(child));
    object.insert(QLatin1String("children"), children);
    return object;
}

// Optional keys may be missing or null; anything else of the wrong type fails the whole decode.
bool optionalString(const QJsonObject &object, QLatin1String key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

bool objectToElement(const QJsonValue &value, GPXExtensionElement &element, int depth)
{
    // Deeply nested input must not exhaust the stack; no real extension tree comes close.
    if (depth > 256 || !value.isObject())
        return false;
    const QJsonObject object = value.toObject();
    if (!optionalString(object, QLatin1String("namespace"), element.namespaceURI) ||
        !optionalString(object, QLatin1String("text"), element.text))
        return false;
    const QJsonValue localName = object.value(QLatin1String("localName"));
    const QJsonValue attributes = object.value(QLatin1String("attributes"));
    const QJsonValue children = object.value(QLatin1String("children"));
    if (!localName.isString() || !attributes.isObject() || !children.isArray())
        return false;
    element.localName = localName.toString();
    const QJsonObject attributeObject = attributes.toObject();
    for (auto it = attributeObject.constBegin(); it != attributeObject.constEnd(); ++it) {
        if (!it.value().isString())
            return false;
        element.attributes.insert(it.key(), it.value().toString());
    }
    const QJsonArray childArray = children.toArray();
    element.children.reserve(childArray.size());
    for (const QJsonValue &childValue : childArray) {
        GPXExtensionElement child;
        if (!objectToElement(childValue, child, depth + 1))
            return false;
        element.children.append(std::move(child));
    }
    return true;
}

} // namespace

bool operator==(const GPXExtensionElement &a, const GPXExtensionElement &b)
{
    return a.namespaceURI == b.namespaceURI && a.localName == b.localName && a.attributes == b.attributes &&
           a.text == b.text && a.children == b.children;
}

QByteArray GPXExtensionElement::toJson() const
{
    return QJsonDocument(elementToObject(*this)).toJson(QJsonDocument::Compact);
}

std::optional<GPXExtensionElement> GPXExtensionElement::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    GPXExtensionElement element;
    if (!objectToElement(document.object(), element, 0))
        return std::nullopt;
    return element;
}

QByteArray GPXExtensionElement::encodeList(const QList<GPXExtensionElement> &elements)
{
    QJsonArray array;
    for (const GPXExtensionElement &element : elements)
        array.append(elementToObject(element));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<GPXExtensionElement>> GPXExtensionElement::decodeList(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<GPXExtensionElement> elements;
    const QJsonArray array = document.array();
    elements.reserve(array.size());
    for (const QJsonValue &value : array) {
        GPXExtensionElement element;
        if (!objectToElement(value, element, 0))
            return std::nullopt;
        elements.append(std::move(element));
    }
    return elements;
}

QString rawValue(GPXRoutePointType type)
{
    return type == GPXRoutePointType::shaping ? QStringLiteral("shaping") : QStringLiteral("via");
}

std::optional<GPXRoutePointType> gpxRoutePointTypeFromRawValue(QStringView raw)
{
    if (raw == u"via")
        return GPXRoutePointType::via;
    if (raw == u"shaping")
        return GPXRoutePointType::shaping;
    return std::nullopt;
}

} // namespace fq
