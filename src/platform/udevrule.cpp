#include "platform/udevrule.h"

#include "platform/sourcetree.h"

#include <QFileInfo>

namespace fq {

namespace {

const QString relativeScript = QStringLiteral("./scripts/install-udev-rule.sh");

// The script by its full path, or nothing when the source tree is no longer where it was built.
QString installedScript()
{
    const QString script = QStringLiteral(FQ_SOURCE_TREE "/scripts/install-udev-rule.sh");
    return QFileInfo(script).isFile() ? script : QString();
}

} // namespace

QString udevRuleInstallCommand()
{
    const QString script = installedScript();
    if (script.isEmpty())
        return QStringLiteral("sudo ") + relativeScript;
    // A path with blanks is quoted so that it can be pasted into a terminal as it stands.
    if (script.contains(u' '))
        return QStringLiteral("sudo '") + script + u'\'';
    return QStringLiteral("sudo ") + script;
}

QString udevRuleRemedy()
{
    const QString where = installedScript().isEmpty() ? QStringLiteral(" in Fernquarry's folder") : QString();
    return QStringLiteral("To let Fernquarry open Garmin devices, run “") + udevRuleInstallCommand() +
           QStringLiteral("” once in a terminal") + where +
           QStringLiteral(", then unplug the device and plug it in again.");
}

} // namespace fq
