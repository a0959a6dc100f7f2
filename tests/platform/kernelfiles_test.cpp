// Reading the kernel's files: to their end whatever size they report, single values as text and
// numbers, and what a missing file gives.

#include "platform/kernelfiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

using namespace fq;

TEST(KernelFiles, AProcFileIsReadToItsEnd)
{
    // /proc/self/status reports a size of 0 and holds dozens of lines.
    const std::optional<QByteArray> status = readKernelFile(QStringLiteral("/proc/self/status"));
    ASSERT_TRUE(status);
    const QByteArray pid = "\nPid:\t" + QByteArray::number(QCoreApplication::applicationPid()) + '\n';
    EXPECT_TRUE(status->contains(pid)) << status->toStdString();
    // comm is the program's name, cut to 15 characters by the kernel.
    const QString comm = readKernelText(QStringLiteral("/proc/self/comm"));
    ASSERT_FALSE(comm.isEmpty());
    EXPECT_TRUE(QCoreApplication::applicationFilePath().section(u'/', -1).startsWith(comm))
        << comm.toStdString();

    int error = 0;
    EXPECT_FALSE(readKernelFile(QStringLiteral("/proc/self/no-such-file"), &error));
    EXPECT_EQ(error, ENOENT);
}

TEST(KernelFiles, ValuesAndNumbers)
{
    QTemporaryDir dir;
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString text;
        std::optional<qint64> hex;
        std::optional<qint64> decimal;
    } cases[] = {
        {"idVendor", "091e\n", "091e", 0x091e, std::nullopt},
        {"busnum", "3\n", "3", 3, 3},
        {"product", "  GPSMAP 66i \n", "GPSMAP 66i", std::nullopt, std::nullopt},
        // The device tree ends its strings with NUL.
        {"model", QByteArray("Raspberry Pi 4\0\0", 16), "Raspberry Pi 4", std::nullopt, std::nullopt},
        {"empty", "", "", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.bytes);
        file.close();
        EXPECT_EQ(readKernelText(file.fileName()), c.text);
        EXPECT_EQ(readKernelNumber(file.fileName(), 16), c.hex);
        EXPECT_EQ(readKernelNumber(file.fileName(), 10), c.decimal);
    }
    EXPECT_FALSE(readKernelValue(dir.filePath(QStringLiteral("missing"))));
    EXPECT_EQ(readKernelText(dir.filePath(QStringLiteral("missing"))), QString());
}
