#include "diagnostics/ui/shortcutssheet.h"

#include "widgets/appcolors.h"
#include "preferences/preferences.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

namespace fq {

namespace {

void scaleFont(QWidget *widget, double factor, QFont::Weight weight = QFont::Normal)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setWeight(weight);
    widget->setFont(font);
}

// The key combination on a small cap of the paper colour with a hairline rule, drawn in the colours
// of the moment so it follows the appearance.
class KeyCap : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            const bool dark = AppColors::isDark(palette());
            painter.setPen(QPen(AppColors::rule(dark), 1));
            painter.setBrush(AppColors::paper2(dark));
            painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
        }
        QLabel::paintEvent(event);
    }
};

} // namespace

QString shortcutsHelpAddress()
{
    const QString stored =
        Preferences::text(QStringLiteral("helpSiteURL"), QStringLiteral("https://fernquarry.app")).trimmed();
    QUrl url(stored);
    if (!url.isValid() || url.host().isEmpty())
        url = QUrl(QStringLiteral("https://fernquarry.app"));
    QString path = url.path();
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return url.host() + (url.port() > 0 ? QLatin1Char(':') + QString::number(url.port()) : QString()) + path +
           QStringLiteral("/help");
}

ShortcutRow::ShortcutRow(const ShortcutCatalog::Item &item, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("shortcutRow"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    auto *capFrame = new QWidget(this);
    capFrame->setFixedWidth(150);
    auto *capLayout = new QHBoxLayout(capFrame);
    capLayout->setContentsMargins(0, 0, 0, 0);
    auto *cap = new KeyCap(item.keys, capFrame);
    cap->setObjectName(QStringLiteral("keyCap"));
    cap->setTextFormat(Qt::PlainText);
    cap->setContentsMargins(6, 2, 6, 2);
    scaleFont(cap, 0.95, QFont::DemiBold);
    capLayout->addWidget(cap);
    capLayout->addStretch(1);
    layout->addWidget(capFrame, 0, Qt::AlignTop);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *action = new QLabel(item.action, this);
    action->setTextFormat(Qt::PlainText);
    scaleFont(action, 0.95, QFont::Medium);
    column->addWidget(action);
    if (!item.how.isEmpty()) {
        auto *how = new QLabel(item.how, this);
        how->setTextFormat(Qt::PlainText);
        how->setWordWrap(true);
        scaleFont(how, 0.95);
        AppColors::keepSecondaryText(how);
        column->addWidget(how);
    }
    if (item.basecamp) {
        auto *note = new QLabel(*item.basecamp, this);
        note->setObjectName(QStringLiteral("basecampNote"));
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        scaleFont(note, 0.8);
        AppColors::keepColours(note, {QPalette::WindowText}, [](bool dark) { return AppColors::limeText(dark); });
        column->addWidget(note);
    }
    layout->addLayout(column, 1);
}

ShortcutsSheet::ShortcutsSheet(ShortcutCatalog catalog, QWidget *parent)
    : QDialog(parent), m_catalog(std::move(catalog))
{
    setObjectName(QStringLiteral("shortcutsSheet"));
    setWindowTitle(QStringLiteral("Keyboard shortcuts and tips"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(640, 600);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(QStringLiteral("Keyboard shortcuts and tips"), this);
    scaleFont(title, 1.4, QFont::Bold);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("search"));
    m_search->setPlaceholderText(QStringLiteral("Search"));
    m_search->setClearButtonEnabled(true);
    m_search->setFixedWidth(200);
    header->addWidget(title);
    header->addStretch(1);
    header->addWidget(m_search);
    layout->addLayout(header);

    auto *scroll = m_scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("shortcutList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(0, 4, 0, 4);
    m_listLayout->setSpacing(18);
    scroll->setWidget(m_list);
    layout->addWidget(scroll, 1);
    // A search that finds nothing says so, in the list's place.
    m_noMatch = new QLabel(this);
    m_noMatch->setObjectName(QStringLiteral("noMatch"));
    m_noMatch->setTextFormat(Qt::PlainText);
    m_noMatch->setAlignment(Qt::AlignCenter);
    m_noMatch->setWordWrap(true);
    scaleFont(m_noMatch, 1.1);
    AppColors::keepSecondaryText(m_noMatch);
    m_noMatch->hide();
    layout->addWidget(m_noMatch, 1);

    auto *footer = new QHBoxLayout;
    auto *caption =
        new QLabel(QStringLiteral("You can also see this list at ") + shortcutsHelpAddress(), this);
    caption->setObjectName(QStringLiteral("footer"));
    scaleFont(caption, 0.8);
    AppColors::keepSecondaryText(caption);
    auto *done = new QPushButton(QStringLiteral("Done"), this);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    footer->addWidget(caption);
    footer->addStretch(1);
    footer->addWidget(done);
    layout->addLayout(footer);

    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_search, &QLineEdit::textChanged, this, &ShortcutsSheet::rebuild);
    rebuild();
}

QString ShortcutsSheet::query() const
{
    return m_search->text();
}

void ShortcutsSheet::setQuery(const QString &query)
{
    m_search->setText(query);
}

void ShortcutsSheet::rebuild()
{
    // About a hundred rows at most: rebuilt whole on every change of the search text.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_shown = m_catalog.filtered(m_search->text());
    for (const ShortcutCatalog::Section &section : std::as_const(m_shown)) {
        auto *block = new QWidget(m_list);
        block->setObjectName(QStringLiteral("section"));
        auto *blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(6);
        auto *title = new QLabel(section.title, block);
        title->setTextFormat(Qt::PlainText);
        scaleFont(title, 1.05, QFont::Bold);
        blockLayout->addWidget(title);
        if (section.intro) {
            auto *intro = new QLabel(*section.intro, block);
            intro->setObjectName(QStringLiteral("intro"));
            intro->setTextFormat(Qt::PlainText);
            intro->setWordWrap(true);
            scaleFont(intro, 0.95);
            AppColors::keepSecondaryText(intro);
            blockLayout->addWidget(intro);
        }
        for (const ShortcutCatalog::Item &item : section.items)
            blockLayout->addWidget(new ShortcutRow(item, block));
        m_listLayout->addWidget(block);
        block->show();
    }
    m_listLayout->addStretch(1);
    const QString noMatch = m_shown.isEmpty() ? ShortcutCatalog::noMatchText(m_search->text()) : QString();
    m_noMatch->setText(noMatch);
    m_noMatch->setVisible(!noMatch.isEmpty());
    m_scroll->setVisible(noMatch.isEmpty());
}

} // namespace fq
