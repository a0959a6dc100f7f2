/*
 * Builds the whole preview in the constructor, from a file URL and two optionals that decide
 * between counts, failure and a busy indicator. The panel has no way to change state afterwards,
 * so showing a result after "Parsing…" takes a new panel. The document is read only for its list
 * sizes and is not kept.
 */
#include "inspector/devicefilepreviewpanel.h"

#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"
#include "formats/gpxdocument.h"
#include "inspector/devicefilepreview.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

namespace fq {

// The document is tested first: if both optionals are set, the counts show and the failure is
// ignored. With neither set the file counts as still being read.
DeviceFilePreviewPanel::DeviceFilePreviewPanel(const QUrl &fileURL,
                                               const std::optional<GPXDocument> &document,
                                               const std::optional<QString> &failure, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("deviceFilePreview"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    auto *symbol = new QLabel(content);
    symbol->setPixmap(
        symbolPixmap(QStringLiteral("doc"), palette().color(QPalette::WindowText), 18, devicePixelRatioF()));
    titleRow->addWidget(symbol, 0, Qt::AlignVCenter);
    m_title = new QLabel(DeviceFilePreview::title(fileURL), content);
    m_title->setObjectName(QStringLiteral("deviceFileTitle"));
    m_title->setFont(AppFonts::headline());
    // A file name may contain characters such as "<b>", which a label would otherwise take for
    // rich text.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    titleRow->addWidget(m_title, 1);
    column->addLayout(titleRow);
    column->addWidget(
        secondaryLabel(QString::fromUtf8(DeviceFilePreview::readOnlyText), AppFonts::caption(), content));
    auto *divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain line frame is drawn in its WindowText colour, so the rule colour is set there, in
    // the light or dark variant that suits the palette.
    QPalette rulePalette = divider->palette();
    rulePalette.setColor(QPalette::WindowText, AppColors::rule(AppColors::isDark(rulePalette)));
    divider->setPalette(rulePalette);
    column->addWidget(divider);

    if (document) {
        m_state = State::counts;
        auto *grid = new QGridLayout;
        grid->setHorizontalSpacing(16);
        grid->setVerticalSpacing(6);
        // Each name serves twice, as the visible label and as the end of the number's object name,
        // such as "countTracks". The order here is also the order of countTexts(): 3 waypoints, 1
        // track and no routes give "3", "1", "0".
        const std::pair<const char *, qsizetype> rows[] = {{"Waypoints", document->waypoints.size()},
                                                           {"Tracks", document->tracks.size()},
                                                           {"Routes", document->routes.size()}};
        int row = 0;
        for (const auto &[name, count] : rows) {
            grid->addWidget(secondaryLabel(QString::fromLatin1(name), AppFonts::callout(), content), row, 0);
            const QString text = DeviceFilePreview::countText(count);
            m_counts.append(text);
            auto *number = new QLabel(text, content);
            number->setObjectName(QStringLiteral("count") + QString::fromLatin1(name));
            number->setFont(AppFonts::callout());
            grid->addWidget(number, row, 1);
            ++row;
        }
        // Column 2 is empty and takes the spare width, which keeps the numbers close to their
        // names.
        grid->setColumnStretch(2, 1);
        column->addLayout(grid);
        column->addSpacing(4);
        column->addWidget(
            secondaryLabel(QString::fromUtf8(DeviceFilePreview::copyHintText), AppFonts::caption(), content));
    } else if (failure) {
        // The reader has given up: say so rather than wait for ever. The reader's own alert
        // carries the details; its reason is repeated here in small print.
        m_state = State::failed;
        // An optional that holds an empty string still lands here: being set is what marks the
        // failure, not its text.
        auto *failed = new QLabel(QString::fromUtf8(DeviceFilePreview::failureText), content);
        failed->setObjectName(QStringLiteral("deviceFileFailure"));
        failed->setFont(AppFonts::callout());
        failed->setWordWrap(true);
        column->addWidget(failed);
        // The reason is left out when it is empty or would only repeat the sentence above it.
        if (!failure->isEmpty() && *failure != failed->text())
            column->addWidget(secondaryLabel(*failure, AppFonts::caption(), content));
    } else {
        m_state = State::parsing;
        auto *row = new QHBoxLayout;
        auto *busy = new QProgressBar(content);
        // Equal minimum and maximum make the bar show activity without a percentage, as no
        // progress is known here.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(60);
        row->addWidget(busy);
        auto *parsing = new QLabel(QString::fromUtf8(DeviceFilePreview::parsingText), content);
        parsing->setObjectName(QStringLiteral("deviceFileParsing"));
        row->addWidget(parsing);
        row->addStretch(1);
        column->addLayout(row);
    }
    // Takes the height left over, so the contents stay at the top in each of the three states.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll);
}

// Read back from the label, so it is the text on show, without folder or extension.
QString DeviceFilePreviewPanel::title() const
{
    return m_title->text();
}

} // namespace fq
