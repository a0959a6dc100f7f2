/*
 * Builds KMZ archives and checks which entry KMZImporter returns, or which error it reports.
 * Ordinary archives are written to a temporary folder with libzip by writeArchive, while those
 * whose directory gives a wrong size come from the kmzfixture helpers as bytes in memory. The
 * tests therefore enter through extract for paths and extractFromData for bytes, and compare the
 * error text where no document may come back. Entry names are also judged on their own, without an
 * archive.
 */
#include "formats/kmzimporter.h"

#include "testsupport/lyingkmz.h"
#include "testsupport/printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zip.h>

#include <utility>

namespace fq {
namespace {

using Entries = QList<std::pair<QString, QByteArray>>;

// Writes a zip archive with the given entries, in order, and returns its path.
QString writeArchive(const QTemporaryDir &dir, const Entries &entries)
{
    // The file name is fixed, so a later call with the same folder replaces the earlier archive
    // and its path then leads to the new contents.
    const QString path = dir.filePath(QStringLiteral("test.kmz"));
    QFile::remove(path);
    int error = 0;
    zip_t *zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_TRUE(zip);
    for (const auto &[name, bytes] : entries) {
        // The final 0 leaves ownership of the buffer with the caller. libzip reads it no earlier
        // than zip_close, so the entries must stay alive and unchanged until then.
        zip_source_t *source = zip_source_buffer(zip, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        // The result is the index of the new entry, starting at 0, or -1 on failure.
        EXPECT_GE(zip_file_add(zip, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8), 0)
            << name.toStdString();
    }
    // The archive is written to disk here; until this call succeeds there is nothing for the
    // importer to open.
    EXPECT_EQ(zip_close(zip), 0);
    return path;
}

TEST(KMZImporter, findsTheKmlDocumentInsideTheArchive)
{
    QTemporaryDir dir;
    struct Case
    {
        const char *what;
        Entries entries;
        // Because empty stands for an error, a case cannot expect a document of zero bytes.
        QByteArray expected; // empty: noKMLFound
    };
    // The order of entries matters in the second case: the nested document is stored first, yet
    // the one at the top level must win. In the last case neither a name ending in a slash nor one
    // without a dot counts as a document.
    const Case cases[] = {
        {"in a subfolder", {{"files/photo.jpg", "JPEG"}, {"files/doc.kml", "<kml/>"}}, "<kml/>"},
        {"top level first", {{"files/other.kml", "nested"}, {"doc.kml", "top"}}, "top"},
        {"extension in any case", {{"DOC.KML", "upper"}}, "upper"},
        {"hidden companions skipped", {{"__MACOSX/._doc.kml", "resource fork"}, {".doc.kml", "hidden"}}, ""},
        {"names leaving the folder skipped",
         {{"../doc.kml", "up"}, {"a/../../doc.kml", "up twice"}, {"/doc.kml", "absolute"}},
         ""},
        {"only images", {{"images/a.png", "PNG"}}, ""},
        {"a folder named like a document", {{"route.kml/", ""}, {"kml", "no extension"}}, ""},
    };
    for (const Case &c : cases) {
        KMZImporter::KMZError error;
        const std::optional<QByteArray> bytes = KMZImporter::extract(writeArchive(dir, c.entries), &error);
        if (c.expected.isEmpty()) {
            EXPECT_FALSE(bytes) << c.what;
            EXPECT_EQ(error.description(), QStringLiteral("No .kml file found inside the KMZ archive."))
                << c.what;
        } else {
            EXPECT_EQ(bytes, c.expected) << c.what << ": " << error.description().toStdString();
        }
    }
    // Nothing was unpacked next to the archive.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"test.kmz"});
}

TEST(KMZImporter, reportsUnreadableAndCorruptArchives)
{
    QTemporaryDir dir;
    KMZImporter::KMZError error;

    // The message gives the bare file name, not the temporary folder in front of it.
    EXPECT_FALSE(KMZImporter::extract(dir.filePath(QStringLiteral("missing.kmz")), &error));
    EXPECT_EQ(error.description(), QStringLiteral("Could not read missing.kmz."));

    // The bytes begin with the signature of a zip entry and nothing valid follows, so recognising
    // the signature alone is not enough to pass.
    EXPECT_FALSE(KMZImporter::extractFromData("PK\x03\x04 this is not really a zip archive", &error));
    EXPECT_EQ(error.kind, KMZImporter::KMZError::Kind::extractionFailed);
    EXPECT_TRUE(error.description().startsWith(QStringLiteral("KMZ extraction failed: ")));
    // Being longer than the prefix shows that a reason follows it, without tying the test to the
    // wording of the zip library.
    EXPECT_GT(error.description().size(), QStringLiteral("KMZ extraction failed: ").size());

    // A damaged entry (its stored checksum no longer matches) is an extraction failure too.
    QFile file(writeArchive(dir, {{"doc.kml", QByteArray(4000, 'k')}}));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray archive = file.readAll();
    // The first match is the local header, since the directory that repeats the name comes at the
    // end of the archive. The 7 is the length of doc.kml.
    const qsizetype data = archive.indexOf("doc.kml") + 7; // the local header's name, then the data
    // An exclusive or with a value other than zero is certain to change the byte, whatever the
    // compressor produced.
    archive[data + 1] = char(archive[data + 1] ^ 0x55);
    EXPECT_FALSE(KMZImporter::extractFromData(archive, &error));
    EXPECT_EQ(error.kind, KMZImporter::KMZError::Kind::extractionFailed) << error.description().toStdString();
}

// A zip directory may claim a kilobyte for an entry that inflates to gigabytes. The read stops as
// soon as the inflated bytes pass the claim: a mebibyte in, the deflate data of this archive
// breaks, so a reader that inflated any further would fail there with another message (and one
// that read on to the cap would take seconds and hundreds of megabytes). An honest entry reads.
TEST(KMZImporter, refusesAnEntryAsSoonAsItInflatesPastItsClaim)
{
    // The shift turns bytes into whole mebibytes, the unit in which deflatedBlanks is given its
    // size here.
    const int cap = int(KMZImporter::maxKMLSize >> 20);
    const QByteArray blanks(3 << 20, ' ');
    // This is the true checksum of the 3,145,728 blanks. With it in the directory, the claimed
    // size is the one thing that can be wrong in the 3 MiB cases.
    const quint32 crc = quint32(crc32(
        crc32(0, nullptr, 0), reinterpret_cast<const Bytef *>(blanks.constData()), uInt(blanks.size())));
    const struct
    {
        const char *what;
        QByteArray archive;
        // Without a value, the archive must be read successfully.
        std::optional<QString> refusal;
    } cases[] = {
        {"claims 1,000 bytes, inflates past the cap", kmzfixture::lyingKmz(kmzfixture::deflatedBlanks(cap + 900, 1)),
         "KMZ extraction failed: The archive is damaged: its KML document is larger than the 1000 bytes its "
         "directory gives."},
        {"claims 1,000 bytes, inflates to 3 MiB with the right checksum",
         kmzfixture::lyingKmz(kmzfixture::deflatedBlanks(3), 1000, crc),
         "KMZ extraction failed: The archive is damaged: its KML document is larger than the 1000 bytes its "
         "directory gives."},
        {"claims nothing, inflates to 3 MiB", kmzfixture::lyingKmz(kmzfixture::deflatedBlanks(3), 0, crc),
         "KMZ extraction failed: The archive is damaged: its KML document is larger than the 0 bytes its "
         "directory gives."},
        {"claims what it holds", kmzfixture::lyingKmz(kmzfixture::deflatedBlanks(3), quint32(blanks.size()), crc),
         std::nullopt},
    };
    // The archive itself stays below 2 MiB although its data is meant to inflate past the cap, so
    // its stored size gives no hint of what it unpacks to.
    EXPECT_LT(cases[0].archive.size(), 2 << 20);
    for (const auto &c : cases) {
        KMZImporter::KMZError error;
        const std::optional<QByteArray> kml = KMZImporter::extractFromData(c.archive, &error);
        // Stopping here on a mismatch keeps the branches below from dereferencing a missing
        // refusal text.
        ASSERT_EQ(kml.has_value(), !c.refusal) << c.what << ": " << error.description().toStdString();
        if (kml) {
            // Comparing inside EXPECT_TRUE keeps a failure from printing both 3 MiB arrays.
            EXPECT_TRUE(*kml == blanks) << c.what;
        } else {
            EXPECT_EQ(error.description(), *c.refusal) << c.what;
        }
    }
}

TEST(KMZImporter, judgesEntryNames)
{
    // Backslashes and a drive letter are refused whatever the platform, and so is a harmless
    // leading dot folder. The __MACOSX name passes because this check is about the path alone;
    // skipping hidden companions is a separate step of the search.
    const std::pair<const char *, bool> cases[] = {
        {"doc.kml", true},     {"files/doc.kml", true},    {"./doc.kml", false},
        {"../doc.kml", false}, {"a/../doc.kml", false},    {"/doc.kml", false},
        {"\\doc.kml", false},  {"a\\..\\doc.kml", false},  {"C:doc.kml", false},
        {"", false},           {"__MACOSX/._d.kml", true},
    };
    for (const auto &[name, safe] : cases)
        EXPECT_EQ(KMZImporter::isSafeEntryName(QString::fromUtf8(name)), safe) << name;
}

} // namespace
} // namespace fq
