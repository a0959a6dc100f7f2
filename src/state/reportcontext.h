#pragma once

// What a problem report is about: posted as the object of "FernquarryReportProblem" by the Help
// menu ("Suggest a Feature…") and after a failed device transfer.

#include <QMetaType>
#include <QString>
#include <optional>

namespace fq {

struct ReportContext
{
    QString stage;
    std::optional<QString> errorCode;
    QString message;
    std::optional<QString> device;

    friend bool operator==(const ReportContext &, const ReportContext &) = default;

    // The context of a feature suggestion sent from the Help menu.
    static ReportContext featureRequest()
    {
        return {QStringLiteral("feature request"), std::nullopt,
                QStringLiteral("Sent from Help > Suggest a Feature…"), std::nullopt};
    }
};

} // namespace fq

Q_DECLARE_METATYPE(fq::ReportContext)
