#pragma once

// The desktop's secret store as the rest of the program sees it. Earlier versions kept the
// service keys there; we only ever move them out into the key file, so there is no write.
// Tests and machines without a secret store use NullKeychainBackend.

#include <QByteArray>
#include <QString>
#include <optional>

namespace fq {

class KeychainBackend
{
public:
    virtual ~KeychainBackend() = default;
    // The item's bytes, or nothing when there is no such item or the store cannot be read.
    // Never asks the user for anything.
    virtual std::optional<QByteArray> readItem(const QString &service, const QString &account) = 0;
    // Deletes the item; a missing item or a failure is not reported.
    virtual void deleteItem(const QString &service, const QString &account) = 0;
};

// A store that holds nothing: the key move then writes only its marker.
class NullKeychainBackend final : public KeychainBackend
{
public:
    std::optional<QByteArray> readItem(const QString &, const QString &) override { return std::nullopt; }
    void deleteItem(const QString &, const QString &) override {}
};

} // namespace fq
