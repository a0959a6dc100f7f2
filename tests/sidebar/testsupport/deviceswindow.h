#pragma once

// The real main window over a library, shown off-screen, with its sidebar and its "Devices"
// section found: where the devices tests drive the rows as a user would.

#include "app/mainwindow.h"

#include <gtest/gtest.h>

namespace fq {
class DevicesSection;
class ModelContext;
class SidebarView;
class USBMTPDeviceWatcher;
} // namespace fq

namespace fq::test {

struct DevicesWindow
{
    // `mtp`, when given, is the window's MTP watcher from the start.
    explicit DevicesWindow(ModelContext &context, USBMTPDeviceWatcher *mtp = nullptr);
    // Shows the window and finds the sidebar (synchronised with the library) and its section.
    ::testing::AssertionResult show();

    MainWindow window;
    SidebarView *sidebar = nullptr;
    DevicesSection *section = nullptr;
};

} // namespace fq::test
