/*
 * Builds two dialogs that sum up a finished import and a placeholder that invites a first import.
 * Each constructor lays out its widgets in one pass; the dialogs copy the report's numbers and
 * lines into labels there, so a later change to the report doesn't reach an open dialog. The
 * helpers at the top give both dialogs the same headline, count rows and closing button. The
 * placeholder imports nothing itself: its button posts a command on the shared bus.
 */
#include "sidebar/importreportviews.h"

#include "state/commandbus.h"
#include "widgets/appcolors.h"
#include "widgets/symbolicon.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace fq {

namespace {

// Scales the label's own font, so a 10 pt font gives an 11 pt bold headline. It wraps, so the
// caller gives it a width to wrap at.
QLabel *reportHeadline(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.1);
    label->setFont(font);
    label->setWordWrap(true);
    return label;
}

// Works on a copy, so the widget keeps its font: 10 pt there gives 8.5 pt here.
QFont captionFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// Label and number rows; numbers as plain integers, as the reports always showed them.
QGridLayout *countGrid(const QList<std::pair<QString, qint64>> &rows, QWidget *parent)
{
    // The grid starts without a parent, so the caller must add it to a layout, which then owns it.
    // The labels belong to `parent` from the start.
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(4);
    int row = 0;
    for (const auto &[label, number] : rows) {
        QLabel *name = secondaryLabel(label, parent->font(), parent);
        name->setWordWrap(false);
        grid->addWidget(name, row, 0, Qt::AlignLeft);
        auto *value = new QLabel(QString::number(number), parent);
        // The name is built from the label as shown, after translation, less its spaces: "Files
        // imported" gives "countFilesimported". `remove` changes the string, hence the copy.
        value->setObjectName(QStringLiteral("count") + QString(label).remove(u' '));
        grid->addWidget(value, row, 1, Qt::AlignLeft);
        ++row;
    }
    // The empty third column takes the spare width, which keeps the numbers next to their labels.
    grid->setColumnStretch(2, 1);
    return grid;
}

// As the default button it also answers Enter; a click closes the dialog with the result Accepted.
QPushButton *doneButton(QDialog *dialog)
{
    auto *done = new QPushButton(QObject::tr("Done"), dialog);
    done->setObjectName(QStringLiteral("doneButton"));
    done->setDefault(true);
    done->setAutoDefault(true);
    QObject::connect(done, &QPushButton::clicked, dialog, &QDialog::accept);
    return done;
}

} // namespace

ImportReportView::ImportReportView(const ImportReport &report, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("importReport"));
    setWindowTitle(tr("Import complete"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto *headline = reportHeadline(tr("Import complete"), this);
    headline->setAlignment(Qt::AlignCenter);
    layout->addWidget(headline);
    auto *gridHolder = new QHBoxLayout;
    // Equal stretches on both sides keep the grid in the middle.
    gridHolder->addStretch();
    gridHolder->addLayout(countGrid(
        {{tr("Waypoints"), report.waypoints}, {tr("Tracks"), report.tracks}, {tr("Routes"), report.routes}},
        this));
    gridHolder->addStretch();
    layout->addLayout(gridHolder);
    // With nothing skipped the sentence is left out altogether, not shown with a zero.
    if (report.brokenPointsSkipped > 0) {
        auto *sentence =
            secondaryLabel(brokenPointsSentence(report.brokenPointsSkipped), captionFont(this), this);
        sentence->setObjectName(QStringLiteral("brokenPoints"));
        sentence->setAlignment(Qt::AlignCenter);
        // Wrapped lines need a width to find their height in a window that sizes itself.
        sentence->setFixedWidth(260);
        layout->addWidget(sentence, 0, Qt::AlignHCenter);
    }
    layout->addWidget(doneButton(this), 0, Qt::AlignHCenter);
    // Gives the wrapping headline the width of the sentence above, so the window is at least 308
    // wide with its margins (260 + 2 × 24), with or without that sentence.
    headline->setMinimumWidth(260);
    // The window takes the size its layout asks for and can't be resized by hand, so the widths
    // set on the labels decide how wide it gets.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

BaseCampReportView::BaseCampReportView(const BaseCampImportResult &report, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("baseCampReport"));
    const QString title = QStringLiteral("BaseCamp import — ") + report.folderName;
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    auto *headline = reportHeadline(title, this);
    headline->setObjectName(QStringLiteral("headline"));
    layout->addWidget(headline);
    // The report counts per file, so the totals are added up here: files with 3 and 4 tracks show
    // 7. With no files the rows still appear, as zeros.
    qint64 waypoints = 0, tracks = 0, routes = 0;
    for (const BaseCampImportResult::FileResult &file : report.files) {
        waypoints += file.waypoints;
        tracks += file.tracks;
        routes += file.routes;
    }
    layout->addLayout(countGrid({{tr("Files imported"), qint64(report.files.size())},
                                 {tr("Waypoints"), waypoints},
                                 {tr("Tracks"), tracks},
                                 {tr("Routes"), routes}},
                                this));
    const QStringList skipped = report.allSkipped();
    // The heading goes with the lines: when nothing was skipped, neither is added.
    if (!skipped.isEmpty()) {
        auto *section = new QVBoxLayout;
        section->setSpacing(4);
        auto *heading = secondaryLabel(tr("Skipped"), font(), this);
        section->addWidget(heading);
        for (const QString &line : skipped) {
            auto *label = new QLabel(line, this);
            label->setObjectName(QStringLiteral("skippedLine"));
            label->setFont(captionFont(this));
            label->setWordWrap(true);
            // As wide as the headline; a long line wraps and makes the window taller, not wider.
            label->setFixedWidth(340);
            // The colour is passed as a function of the dark flag, not as one fixed value, because
            // error text depends on the appearance.
            AppColors::keepColours(label, {QPalette::WindowText},
                                   [](bool dark) { return AppColors::errorText(dark); });
            section->addWidget(label);
        }
        layout->addLayout(section);
    }
    layout->addWidget(doneButton(this), 0, Qt::AlignRight);
    // The title ends with a folder name of any length; the fixed width makes a long one wrap where
    // it can.
    headline->setFixedWidth(340);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

EmptyLibraryView::EmptyLibraryView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("emptyLibrary"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 24, 8, 24);
    layout->setSpacing(12);
    auto *symbol = new QLabel(this);
    symbol->setPixmap(symbolPixmap(QStringLiteral("square.and.arrow.down.on.square"), AppColors::lime(), 36,
                                   devicePixelRatioF()));
    layout->addWidget(symbol, 0, Qt::AlignHCenter);
    auto *text = secondaryLabel(tr("Import a GPX file to get started."), font(), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    auto *button = new QPushButton(tr("Import GPX…"), this);
    button->setObjectName(QStringLiteral("emptyLibraryImport"));
    // Changes two roles in a copy of the button's palette, so its other colours stay. The text is
    // black whatever the appearance, since the lime behind it is set here too.
    QPalette prominent = button->palette();
    prominent.setColor(QPalette::Button, AppColors::lime());
    prominent.setColor(QPalette::ButtonText, Qt::black);
    button->setPalette(prominent);
    // The command is found by this text, so it must stay the same as the one its receiver expects.
    // With `this` as context the connection ends with the view.
    connect(button, &QPushButton::clicked, this,
            [] { CommandBus::shared().post(QStringLiteral("FernquarryImportGPX")); });
    layout->addWidget(button, 0, Qt::AlignHCenter);
    // Leaves the background unpainted by the palette, so what lies behind the view shows through.
    setAutoFillBackground(false);
}

} // namespace fq
