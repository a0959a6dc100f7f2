#pragma once

// The line colour of a Garmin display colour name, as tracks and routes carry it in their GPX
// extensions ("Red", "DarkBlue", …).

#include <QColor>
#include <QString>

#include <optional>

namespace fq {

// Names are matched exactly (case-sensitive, untrimmed). System blue for no name and for any
// name that is not one of Garmin's; "Transparent" is a half grey at 35 % opacity, the only
// colour that is not opaque.
QColor garminDisplayColor(const std::optional<QString> &name);

} // namespace fq
