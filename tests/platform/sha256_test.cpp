/*
 * Compares SHA-256 digests with known ones, through the one-call hexHash and through an object fed
 * by addData. Both ways must agree, and the object must be ready for a new message once a result
 * has been taken.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

using namespace fq;

// The published test vectors, fed whole and in uneven pieces; the hash starts anew after a result.
TEST(Sha256, KnownDigestsWholeAndInPieces)
{
    const struct
    {
        QByteArray input;
        const char *hex;
    } cases[] = {
        {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {QByteArray(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Sha256::hexHash(c.input), QLatin1String(c.hex)) << c.input.left(20).constData();

        Sha256 hash;
        // The steps grow as 1, 4, 13, 40, so the 56-byte input arrives as 1, 4, 13 and 38 bytes,
        // the last cut by std::min. An empty input skips the loop and hashes nothing.
        for (qsizetype offset = 0, step = 1; offset < c.input.size(); offset += step, step = step * 3 + 1)
            hash.addData(QByteArrayView(c.input).sliced(offset, std::min(step, c.input.size() - offset)));
        EXPECT_EQ(hash.hexResult(), QLatin1String(c.hex)) << c.input.left(20).constData();

        hash.addData(c.input);
        EXPECT_EQ(hash.result().toHex(), QByteArray(c.hex)) << "after a result the hash starts anew";
    }
}
