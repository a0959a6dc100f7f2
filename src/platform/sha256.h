#pragma once

// SHA-256 through OpenSSL's libcrypto, which uses the processor's SHA instructions where it has
// them: several times faster than QCryptographicHash on the multi-gigabyte maps and device files
// that are hashed while they are copied.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

struct evp_md_ctx_st; // OpenSSL's EVP_MD_CTX

namespace fq {

class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void addData(const void *data, size_t length);
    void addData(QByteArrayView bytes) { addData(bytes.data(), size_t(bytes.size())); }
    // The 32-byte digest of everything added; the hash starts anew afterwards.
    QByteArray result();
    // The digest as 64 lower-case hexadecimal characters.
    QString hexResult() { return QString::fromLatin1(result().toHex()); }

    static QByteArray hash(QByteArrayView bytes);
    static QString hexHash(QByteArrayView bytes) { return QString::fromLatin1(hash(bytes).toHex()); }

private:
    ::evp_md_ctx_st *m_context;
};

} // namespace fq
