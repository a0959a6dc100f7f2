#include "inspector/devicefilepreview.h"

namespace fq {

QString DeviceFilePreview::title(const QUrl &fileURL)
{
    QString name = fileURL.isLocalFile() ? fileURL.toLocalFile() : fileURL.path();
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    if (dot > 0)
        name.truncate(dot);
    return name;
}

QString DeviceFilePreview::countText(qsizetype count)
{
    return QString::number(count);
}

} // namespace fq
