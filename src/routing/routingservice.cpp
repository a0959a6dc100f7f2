/*
 * Joins routed parts into one path, picks the text of a failed result and names the class behind a
 * service. Joining relies on the parts arriving in travel order, each starting where the path so
 * far ends.
 */
#include "routing/routingservice.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace fq {

namespace {

// Absent only when both are; otherwise a missing side counts as 0, so 120 and none give 120.
std::optional<double> sumOfPresent(const std::optional<double> &a, const std::optional<double> &b)
{
    if (!a && !b)
        return std::nullopt;
    return a.value_or(0) + b.value_or(0);
}

} // namespace

void RoutedPath::append(const RoutedPath &part)
{
    if (coords.isEmpty()) {
        *this = part;
        return;
    }
    // Taken before the append, while it is still the index of the shared position. With 5
    // positions base is 4, so a part's breaks 0 and 3 add just 7: its break 0 is the join itself.
    const int base = int(coords.size()) - 1;
    if (part.coords.size() > 1)
        coords.append(part.coords.mid(1));
    for (qsizetype i = 1; i < part.segmentBreaks.size(); ++i)
        segmentBreaks.append(part.segmentBreaks[i] + base);
    distanceMeters += part.distanceMeters;
    durationSeconds += part.durationSeconds;
    ascentMeters = sumOfPresent(ascentMeters, part.ascentMeters);
    descentMeters = sumOfPresent(descentMeters, part.descentMeters);
}

QString RoutingResult::failureText() const
{
    if (const RoutingError *e = error())
        return e->errorDescription();
    if (const RoutingTransportError *e = transportError())
        return e->text;
    return {};
}

QString RoutingService::typeName() const
{
    // Through the reference to a polymorphic object, typeid gives the derived class.
    const char *mangled = typeid(*this).name();
    int status = 0;
    // The demangler allocates with malloc, so free must release it; on failure the mangled name is
    // used.
    const std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled.get() : mangled);
    // Only the class's own name: "fq::OSRMDirectionsClient" and "(anonymous namespace)::Fake" alike.
    const qsizetype scope = name.lastIndexOf(QLatin1String("::"));
    return scope < 0 ? name : name.mid(scope + 2);
}

} // namespace fq
