#include "platform/sha256.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace fq {

namespace {

// Fetched once: an implicit fetch on every EVP_DigestInit_ex costs a look-up per hash, which
// shows on the many small hashes (head hashes, USB keys).
const EVP_MD *sha256Algorithm()
{
    static const EVP_MD *const md = [] {
        const EVP_MD *fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        return fetched ? fetched : EVP_sha256();
    }();
    return md;
}

// A digest that cannot be set up or fed is an allocation failure inside libcrypto: there is no
// honest hash to return, as with any other out-of-memory.
void require(int ok)
{
    if (ok != 1)
        std::abort();
}

} // namespace

Sha256::Sha256() : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        std::abort();
    require(EVP_DigestInit_ex(m_context, sha256Algorithm(), nullptr));
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(m_context);
}

void Sha256::addData(const void *data, size_t length)
{
    if (length > 0)
        require(EVP_DigestUpdate(m_context, data, length));
}

QByteArray Sha256::result()
{
    QByteArray digest(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(m_context, reinterpret_cast<unsigned char *>(digest.data()), &length));
    digest.truncate(qsizetype(length));
    require(EVP_DigestInit_ex(m_context, sha256Algorithm(), nullptr));
    return digest;
}

QByteArray Sha256::hash(QByteArrayView bytes)
{
    Sha256 sha;
    sha.addData(bytes);
    return sha.result();
}

} // namespace fq
