#include "mtp/mtpinterface.h"

namespace fq {

static QString hex2(qint64 value)
{
    // A missing value (-1) prints as an unsigned 32-bit number would: FFFFFFFF.
    return "0x" + QString::number(quint32(value), 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

MTPInterfaceVerdict classifyMTPInterface(const USBInterfaceSummary &i)
{
    const QString d =
        "class " + hex2(i.interfaceClass) + " subclass " + hex2(i.subclass) + " protocol " + hex2(i.proto);
    if (i.interfaceClass == 6 && i.subclass == 1 && i.proto == 1)
        return {true, "accepted: still-image class (" + d + ")"};
    if (i.interfaceClass == 255 && i.name.toUpper().contains(QLatin1String("MTP")))
        return {true, "accepted: vendor-specific, interface string \"" + i.name + "\" contains MTP"};
    if (i.msCompatibleID && i.msCompatibleID->toUpper() == QLatin1String("MTP"))
        return {true, "accepted: Microsoft OS descriptor compatible ID \"MTP\" (" + d + ")"};
    QString reason = "rejected: " + d;
    if (i.interfaceClass == 6)
        reason += " is still-image but not PTP/MTP (needs subclass 1, protocol 1)";
    else if (i.interfaceClass == 255)
        reason += ", vendor-specific without \"MTP\" in its name";
    else
        reason += " is not an MTP class";
    if (i.msCompatibleID)
        reason += "; Microsoft compatible ID \"" + *i.msCompatibleID + "\"";
    return {false, reason};
}

std::optional<USBInterfaceSummary> mtpInterface(const USBGarminCandidate &candidate)
{
    for (const auto &i : candidate.interfaces)
        if (classifyMTPInterface(i).accepted)
            return i;
    return std::nullopt;
}

QList<USBGarminCandidate> findGarminCandidates(const QList<USBDeviceSummary> &summaries,
                                               const MSOSDescriptorProbe &probe)
{
    QList<USBGarminCandidate> candidates;
    for (const auto &s : summaries) {
        if (s.vendorID != garminVendorID)
            continue;
        USBGarminCandidate c{s.registryID,  s.vendorID,   s.productID,
                             s.productName, s.interfaces, std::nullopt};
        if (!mtpInterface(c) && probe) {
            const auto answer = probe(s.registryID);
            if (const QString *failure = std::get_if<QString>(&answer)) {
                c.msOSNote = "Microsoft OS descriptor: " + *failure;
            } else {
                const MSCompatibleIDs &table = std::get<MSCompatibleIDs>(answer);
                for (auto &i : c.interfaces) {
                    const auto it = table.constFind(int(i.number));
                    i.msCompatibleID = it == table.constEnd() ? std::nullopt : std::optional<QString>(*it);
                }
                QStringList entries;
                for (auto it = table.constBegin(); it != table.constEnd(); ++it)
                    entries << "interface " + QString::number(it.key()) + " = \"" + it.value() + "\"";
                c.msOSNote =
                    "Microsoft OS descriptor: " + (table.isEmpty() ? QStringLiteral("no compatible IDs")
                                                                   : entries.join(QStringLiteral(", ")));
            }
        }
        candidates << c;
    }
    return candidates;
}

} // namespace fq
