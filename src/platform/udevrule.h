#pragma once

// The udev rule that lets the user at the seat open Garmin USB devices (MTP) without root, and the
// one command that installs it. Without the rule, opening a device's node is refused.

#include <QString>

namespace fq {

// The command to run once as root: the install script of this build's source tree, by its full
// path while that tree is where the build left it.
QString udevRuleInstallCommand();
// The sentence that tells the user how to mend a refused device: the command, and replugging.
QString udevRuleRemedy();

} // namespace fq
