#include "library/persistentidentifier.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>

namespace fq {

QByteArray PersistentIdentifier::toJson() const
{
    // Written by hand so the key order and number form never depend on a JSON library's habits.
    QByteArray json = "{\"entity\":\"";
    json += entityName(kind).toUtf8();
    json += "\",\"row\":";
    json += QByteArray::number(row);
    json += ",\"store\":";
    json +=
        QJsonDocument(QJsonObject{{"s", storeIdentifier}}).toJson(QJsonDocument::Compact).mid(5).chopped(1);
    json += '}';
    return json;
}

std::optional<PersistentIdentifier> PersistentIdentifier::fromJson(const QByteArray &json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const auto kind = modelKindFromEntityName(object.value("entity").toString());
    const QJsonValue row = object.value("row");
    const QJsonValue store = object.value("store");
    if (!kind || !row.isDouble() || !store.isString())
        return std::nullopt;
    const double rowValue = row.toDouble();
    if (rowValue < 1 || rowValue > 9007199254740992.0 || std::floor(rowValue) != rowValue)
        return std::nullopt;
    PersistentIdentifier id{*kind, qint64(rowValue), store.toString()};
    if (!id.isValid())
        return std::nullopt;
    return id;
}

} // namespace fq
