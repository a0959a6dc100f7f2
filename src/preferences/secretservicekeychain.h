#pragma once

// The desktop keychain behind KeychainBackend: the freedesktop Secret Service (GNOME Keyring,
// KeePassXC, KWallet's bridge) through qtkeychain, used only when such a service is running on
// the session bus. Without one the backend holds nothing; qtkeychain's plain-text fallback stays
// off, so a key is never read from or written to an unprotected file.

#include "platform/keychainbackend.h"

namespace fq {

class SecretServiceKeychainBackend final : public KeychainBackend
{
public:
    // Each job is waited for with a local event loop, at most this long.
    explicit SecretServiceKeychainBackend(int timeoutMs = 5000) : m_timeoutMs(timeoutMs) {}

    std::optional<QByteArray> readItem(const QString &service, const QString &account) override;
    void deleteItem(const QString &service, const QString &account) override;

    // Whether "org.freedesktop.secrets" is registered on the session bus.
    static bool serviceRunning();

private:
    int m_timeoutMs;
};

// The process's keychain: the Secret Service when it runs, else a backend that holds nothing.
KeychainBackend &systemKeychainBackend();

} // namespace fq
