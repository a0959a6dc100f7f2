// Which interface of a Garmin speaks MTP, and the candidates built from a USB scan.

#include "mtp/mtpinterface.h"

#include <gtest/gtest.h>

using namespace fq;

namespace {

// Builds an interface summary whose first field, the id, is the same value as the number, so every
// row in the tables below may use 0. Leaving compat out gives nullopt, the state before a
// Microsoft descriptor has been read; an empty string would instead mean one was read and named
// nothing.
USBInterfaceSummary iface(qint64 number, qint64 cls, qint64 sub, qint64 proto, const QString &name,
                          std::optional<QString> compat = std::nullopt)
{
    return USBInterfaceSummary{quint64(number), number, cls, sub, proto, name, compat};
}

} // namespace

TEST(MTPInterface, Verdicts)
{
    // Each reason is compared as a whole string, so changing one word in the classifier breaks a
    // row. The rows also fix the formatting: compatible ID "mtp" is accepted in lower case but
    // printed as "MTP", protocol 80 prints as 0x50, and -1 prints as 0xFFFFFFFF.
    struct Case
    {
        USBInterfaceSummary interface;
        bool accepted;
        QString reason;
    } cases[] = {
        {iface(0, 6, 1, 1, "MTP"), true,
         "accepted: still-image class (class 0x06 subclass 0x01 protocol 0x01)"},
        {iface(0, 255, 255, 0, "Garmin mtp"), true,
         "accepted: vendor-specific, interface string \"Garmin mtp\" contains MTP"},
        {iface(0, 255, 0, 0, "Garmin", "mtp"), true,
         "accepted: Microsoft OS descriptor compatible ID \"MTP\" (class 0xFF subclass 0x00 protocol 0x00)"},
        {iface(0, 255, 0, 0, "Garmin", "MTPX"), false,
         "rejected: class 0xFF subclass 0x00 protocol 0x00, vendor-specific without \"MTP\" in its name; "
         "Microsoft "
         "compatible ID \"MTPX\""},
        {iface(0, 6, 1, 2, "Camera"), false,
         "rejected: class 0x06 subclass 0x01 protocol 0x02 is still-image but not PTP/MTP (needs subclass 1, "
         "protocol 1)"},
        {iface(0, -1, -1, -1, "?"), false,
         "rejected: class 0xFFFFFFFF subclass 0xFFFFFFFF protocol 0xFFFFFFFF is not an MTP class"},
        {iface(0, 8, 6, 80, "Mass Storage"), false,
         "rejected: class 0x08 subclass 0x06 protocol 0x50 is not an MTP class"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(classifyMTPInterface(c.interface), (MTPInterfaceVerdict{c.accepted, c.reason}))
            << qPrintable(c.reason);
}

TEST(MTPInterface, CandidatesAndTheDescriptorProbe)
{
    // Three outcomes in one scan: the mouse has another vendor number and is dropped, the eTrex is
    // settled by its still-image class, and the fenix has only vendor-specific interfaces without
    // MTP in their names, so it alone needs the probe.
    USBDeviceSummary mouse{1, 0x046D, 1, "Mouse", 0, {iface(0, 3, 1, 2, "HID")}};
    USBDeviceSummary classic{2, 0x091E, 0x4F42, "eTrex", 0, {iface(0, 6, 1, 1, "MTP")}};
    USBDeviceSummary vendor{3,       0x091E, 0x50DB,
                            "fenix", 0,      {iface(0, 255, 0, 0, "Garmin"), iface(1, 255, 0, 0, "ADB")}};
    QList<quint64> asked;
    MSOSDescriptorProbe probe = [&](quint64 id) -> std::variant<MSCompatibleIDs, QString> {
        asked << id;
        return MSCompatibleIDs{{0, "MTP"}, {1, ""}};
    };
    const auto candidates = findGarminCandidates({mouse, classic, vendor}, probe);
    ASSERT_EQ(candidates.size(), 2);
    EXPECT_EQ(asked, QList<quint64>{3}); // only the device the descriptors don't settle
    EXPECT_FALSE(candidates[0].msOSNote);
    EXPECT_EQ(candidates[1].msOSNote, "Microsoft OS descriptor: interface 0 = \"MTP\", interface 1 = \"\"");
    // The probe's map is merged by interface number. An empty ID is stored as an empty string
    // rather than left unset, and the ID "MTP" is what lets mtpInterface pick interface 0 below.
    EXPECT_EQ(candidates[1].interfaces[0].msCompatibleID, "MTP");
    EXPECT_EQ(candidates[1].interfaces[1].msCompatibleID, "");
    EXPECT_EQ(mtpInterface(candidates[1])->number, 0);

    // An ID for interface 5, which this device does not list, is reported in the note but attached
    // to nothing, so no MTP interface results.
    const auto elsewhere =
        findGarminCandidates({vendor}, [](quint64) -> std::variant<MSCompatibleIDs, QString> {
            return MSCompatibleIDs{{5, "MTP"}};
        });
    EXPECT_EQ(elsewhere[0].msOSNote, "Microsoft OS descriptor: interface 5 = \"MTP\"");
    EXPECT_FALSE(elsewhere[0].interfaces[0].msCompatibleID);
    EXPECT_FALSE(mtpInterface(elsewhere[0]));

    // The string alternative of the variant is the failure text. The candidate stays in the list
    // with that text in its note; an empty map gets a fixed wording instead.
    const auto failed = findGarminCandidates({vendor}, [](quint64) -> std::variant<MSCompatibleIDs, QString> {
        return QStringLiteral("device disappeared");
    });
    EXPECT_EQ(failed[0].msOSNote, "Microsoft OS descriptor: device disappeared");
    const auto empty = findGarminCandidates(
        {vendor}, [](quint64) -> std::variant<MSCompatibleIDs, QString> { return MSCompatibleIDs{}; });
    EXPECT_EQ(empty[0].msOSNote, "Microsoft OS descriptor: no compatible IDs");
}
