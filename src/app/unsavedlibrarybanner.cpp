#include "app/unsavedlibrarybanner.h"

#include "app/appinfo.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>

namespace fq {

UnsavedLibraryBanner::UnsavedLibraryBanner(const QString &details, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("unsavedLibraryBanner"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("#unsavedLibraryBanner { background: #d70015; }"
                                 "#unsavedLibraryBanner QLabel { color: white; font-weight: 600; }"));
    setToolTip(details);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *icon = new QLabel(this);
    const int size = style()->pixelMetric(QStyle::PM_SmallIconSize);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size));
    auto *text = new QLabel(message(), this);
    text->setObjectName(QStringLiteral("bannerText"));
    text->setWordWrap(true); // wraps onto as many lines as it needs, never cut
    text->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 1, Qt::AlignVCenter);
}

QString UnsavedLibraryBanner::message() const
{
    return tr("Your library couldn't be opened, so nothing you do now will be saved. Quit Fernquarry and "
              "email %1.")
        .arg(appinfo::supportAddress());
}

} // namespace fq
