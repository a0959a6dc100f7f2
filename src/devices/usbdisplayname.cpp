/*
 * Falls through ever less specific sources for a device's label and ends with one built from the
 * product ID, so there is something to show even for an unknown device without names.
 */
#include "devices/usbdisplayname.h"

#include "devices/devicecapabilities.h"

namespace fq {

namespace {

// Spaces and tabs only: a product name keeps its line breaks.
QString trimmedOfBlanks(const QString &text)
{
    qsizetype begin = 0, end = text.size();
    const auto blank = [](QChar c) {
        // isSpace() is true for line breaks too, so they are taken out by hand: "\t Edge\n"
        // becomes "Edge\n", and a name of line breaks alone counts as not empty.
        const bool lineBreak = c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == QChar(0x85) ||
                               c == QChar(0x2028) || c == QChar(0x2029);
        return c.isSpace() && !lineBreak;
    };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

QString usbGarminCandidateDisplayName(const std::optional<QString> &first,
                                      const std::optional<QString> &second,
                                      const USBGarminCandidate &candidate)
{
    for (const std::optional<QString> &name : {first, second}) {
        if (name && !name->trimmed().isEmpty())
            return name->trimmed();
    }
    if (const auto product = DeviceCapabilities::usbProduct(candidate.vendorID, candidate.productID))
        return product->model;
    const QString productName = trimmedOfBlanks(candidate.productName);
    if (!productName.isEmpty())
        return productName;
    // Only the digits are put in upper case, so the prefix keeps its small x: product ID 1266
    // gives "0x04F2".
    return QStringLiteral("Garmin device 0x") +
           QStringLiteral("%1").arg(candidate.productID, 4, 16, QLatin1Char('0')).toUpper();
}

} // namespace fq
