#include "sidebar/testsupport/deviceswindow.h"

#include "app/fernquarrycommands.h"
#include "state/appstate.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "sidebar/devicessection.h"
#include "sidebar/sidebarview.h"

#include <QTest>

namespace fq::test {

DevicesWindow::DevicesWindow(ModelContext &context, USBMTPDeviceWatcher *mtp)
    : window(FernquarryCommands::Hooks{}, context)
{
    if (mtp)
        window.appState()->setMTPWatcher(mtp);
    window.resize(1280, 800);
}

::testing::AssertionResult DevicesWindow::show()
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return ::testing::AssertionFailure() << "the window was never shown";
    sidebar = window.findChild<SidebarView *>();
    if (!sidebar)
        return ::testing::AssertionFailure() << "the window has no sidebar";
    sidebar->synchronise();
    section = sidebar->findChild<DevicesSection *>();
    if (!section)
        return ::testing::AssertionFailure() << "the sidebar has no Devices section";
    return ::testing::AssertionSuccess();
}

} // namespace fq::test
