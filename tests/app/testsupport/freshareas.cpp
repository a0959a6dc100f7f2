// Every test of this program starts with the areas to avoid that the settings of a new process
// hold. The shared store reads its list once, when first used; the settings are set back for each
// test (see the settings test support), so the store is set back to match through its own API.
#include "preferences/preferences.h"
#include "routing/avoidareas.h"

#include <gtest/gtest.h>

namespace {

class FreshAvoidAreas : public ::testing::EmptyTestEventListener
{
public:
    void OnEnvironmentsSetUpEnd(const ::testing::UnitTest &) override
    {
        const auto stored = fq::Preferences::data(QLatin1String(fq::AvoidAreas::preferenceKey));
        m_start = stored ? fq::AvoidAreas::decode(*stored).value_or(QList<fq::AvoidArea>()) : QList<fq::AvoidArea>();
    }
    void OnTestStart(const ::testing::TestInfo &) override { fq::AvoidAreas::shared().setAreas(m_start); }

private:
    QList<fq::AvoidArea> m_start;
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshAvoidAreas);
    return true;
}();

} // namespace
