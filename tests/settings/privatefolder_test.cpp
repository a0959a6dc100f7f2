// The data folder and what else a writer creates on its way are owner-only from the start; folders
// that exist keep the mode the user gave them. The key file is 0600 in a 0700 folder even when
// the log file made the folder first.

#include "platform/applogfile.h"
#include "platform/privatefolder.h"
#include "preferences/apikeyfile.h"
#include "preferences/appsettings.h"
#include "preferences/preferences.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace fq;

namespace {

mode_t modeOf(const QString &path)
{
    struct stat info
    {
    };
    ::stat(QFile::encodeName(path).constData(), &info);
    return info.st_mode & 0777;
}

TEST(PrivateFolder, NewFoldersAreOwnerOnlyAndOldOnesKeepTheirMode)
{
    QTemporaryDir root;
    const QString shared = root.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ::chmod(QFile::encodeName(shared).constData(), 0755);
    const QString data = shared + "/com.fernquarry.app";
    ASSERT_TRUE(makePrivateFolder(data + "/Logs"));
    EXPECT_EQ(modeOf(shared), mode_t(0755));
    EXPECT_EQ(modeOf(data), mode_t(0700));
    EXPECT_EQ(modeOf(data + "/Logs"), mode_t(0700));

    // The key file afterwards: its folder stays 0700, the file is 0600.
    APIKeyFile keys(data + "/api-keys.json");
    ASSERT_TRUE(keys.setKey(APIKeyKind::mapTiler, "abc"));
    EXPECT_EQ(modeOf(data), mode_t(0700));
    EXPECT_EQ(modeOf(data + "/api-keys.json"), mode_t(0600));

    // A file where a folder should be is no folder.
    QFile blocker(root.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(makePrivateFolder(root.filePath("file/inside"), &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(MeasurementSetting, EveryAssignmentIsStoredAndTold)
{
    AppSettings &settings = AppSettings::shared();
    QSignalSpy told(&settings, &AppSettings::measurementSystemChanged);
    const MeasurementSystem current = settings.measurementSystem();
    settings.setMeasurementSystem(current);
    settings.setMeasurementSystem(current);
    EXPECT_EQ(told.size(), 2);
}

TEST(MeasurementSetting, ReadsTheStoredPreferenceAtEveryUse)
{
    AppSettings &settings = AppSettings::shared();
    const QLocale::MeasurementSystem system = QLocale::system().measurementSystem();
    const MeasurementSystem convention =
        system == QLocale::MetricSystem ? MeasurementSystem::metric : MeasurementSystem::imperial;
    const struct
    {
        std::optional<QString> stored;
        MeasurementSystem read;
    } cases[] = {
        {"imperial", MeasurementSystem::imperial},
        {"metric", MeasurementSystem::metric},
        {"furlongs", convention},
        {std::nullopt, convention},
    };
    for (const auto &c : cases) {
        if (c.stored)
            Preferences::setText("measurementSystem", *c.stored);
        else
            Preferences::remove("measurementSystem");
        EXPECT_EQ(settings.measurementSystem(), c.read) << c.stored.value_or("(none)").toStdString();
    }
}

} // namespace
