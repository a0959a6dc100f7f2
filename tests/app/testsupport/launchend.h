#pragma once

namespace fq {
class AppDelegate;
}

namespace fq::testing {

// What the end of the process does to a launch that a test started in-process: the main window
// and every window still shown close and go, before the application value (and its delegate)
// does, so the next test's launch is the only one on screen.
void closeLaunchWindows(AppDelegate &delegate);

} // namespace fq::testing
