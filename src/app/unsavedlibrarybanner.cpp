#include "app/unsavedlibrarybanner.h"

#include "app/appinfo.h"
#include "widgets/appcolors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>

namespace fq {

namespace {

// A white warning triangle with the exclamation mark cut out, the height of a line of text.
QPixmap warningSymbol(int side, qreal ratio)
{
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = side;
    QPainterPath triangle;
    triangle.moveTo(s / 2, s * 0.06);
    triangle.lineTo(s * 0.97, s * 0.92);
    triangle.lineTo(s * 0.03, s * 0.92);
    triangle.closeSubpath();
    painter.setPen(QPen(Qt::white, s * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::white);
    painter.drawPath(triangle);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawRoundedRect(QRectF(s * 0.45, s * 0.32, s * 0.1, s * 0.34), s * 0.05, s * 0.05);
    painter.drawEllipse(QPointF(s / 2, s * 0.77), s * 0.06, s * 0.06);
    return pixmap;
}

} // namespace

QColor UnsavedLibraryBanner::background()
{
    // The deep error red: its white text reads at 5:1 in either appearance.
    return AppColors::errorText(false);
}

UnsavedLibraryBanner::UnsavedLibraryBanner(const QString &details, QWidget *parent)
    : UnsavedLibraryBanner(LibraryStatus::Problem::notOpened, details, parent)
{
}

UnsavedLibraryBanner::UnsavedLibraryBanner(LibraryStatus::Problem problem, const QString &details,
                                           QWidget *parent)
    : QWidget(parent), m_problem(problem), m_reason(details)
{
    setObjectName(QStringLiteral("unsavedLibraryBanner"));
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, background());
    colours.setColor(QPalette::WindowText, Qt::white);
    setPalette(colours);
    setToolTip(details);

    // The callout text style, semibold.
    QFont callout = font();
    callout.setPixelSize(12);
    callout.setWeight(QFont::DemiBold);
    setFont(callout);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(8);
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("bannerSymbol"));
    const int side = QFontMetrics(callout).height();
    icon->setPixmap(warningSymbol(side, devicePixelRatioF()));
    auto *text = new QLabel(message(), this);
    m_text = text;
    text->setObjectName(QStringLiteral("bannerText"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    // The message fills the rest of the row from the leading edge, so it wraps only when the
    // window is too narrow for it (a word-wrapped label that merely preferred its width would
    // break early).
    // (Its height follows its width: a policy without that flag would make the layout size the
    // banner for the label's narrowest form, several lines tall.)
    text->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    text->setSizePolicy(policy);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addWidget(text, 1);
    m_retry = new QPushButton(tr("Try Again"), this);
    m_retry->setObjectName(QStringLiteral("bannerRetry"));
    m_retry->setFont(QFont());
    connect(m_retry, &QPushButton::clicked, this, &UnsavedLibraryBanner::retryRequested);
    row->addWidget(m_retry, 0, Qt::AlignVCenter);
    m_retry->setVisible(LibraryStatus::isSaveFailure(problem));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void UnsavedLibraryBanner::setProblem(LibraryStatus::Problem problem, const QString &reason)
{
    m_problem = problem;
    m_reason = reason;
    setToolTip(reason);
    m_text->setText(message());
    m_retry->setVisible(LibraryStatus::isSaveFailure(problem));
}

QString UnsavedLibraryBanner::message() const
{
    switch (m_problem) {
    case LibraryStatus::Problem::readOnly:
        return m_reason;
    case LibraryStatus::Problem::saveFailed:
        return tr("%1 Your changes are kept, and Fernquarry tries again with your next change.")
            .arg(m_reason);
    case LibraryStatus::Problem::diskFullAtSave:
        // As at opening: room on the disk is what the library needs.
        return tr("%1 Make room on the disk: your changes are kept, and Fernquarry tries again with your "
                  "next change.")
            .arg(m_reason);
    case LibraryStatus::Problem::diskFull:
        // Nothing support could do: room on the disk is what the library needs.
        return tr("Your library couldn't be opened because the disk is full, so nothing you do now will be "
                  "saved. Make room on the disk, then quit and reopen Fernquarry.");
    case LibraryStatus::Problem::none:
    case LibraryStatus::Problem::notOpened:
    case LibraryStatus::Problem::refused:
        break;
    }
    return tr("Your library couldn't be opened, so nothing you do now will be saved. Quit Fernquarry and "
              "email %1.")
        .arg(appinfo::supportAddress());
}

} // namespace fq
