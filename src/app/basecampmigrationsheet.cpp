#include "app/basecampmigrationsheet.h"

#include "import/gpximporter.h"
#include "library/modelcontext.h"
#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/openpanelpicker.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>

namespace fq {
namespace {

// The outcome inks, each in the appearance of the sheet's surroundings.
using Ink = QColor (*)(bool dark);
constexpr Ink green = AppColors::successText;
constexpr Ink orange = AppColors::warningText;
constexpr Ink red = AppColors::errorText;
// The accent of the step badges.
const QColor lime(0x9A, 0xCD, 0x32);

QFont captionFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QFont headlineFont(const QWidget *widget)
{
    QFont font = widget->font();
    font.setBold(true);
    return font;
}

// Text in `ink`, kept so when the appearance changes while the sheet is open.
void keepInk(QWidget *widget, Ink ink)
{
    AppColors::keepColours(widget, {QPalette::WindowText, QPalette::Text}, ink);
}

QLabel *makeLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A caption-size text with a small symbol in front, both in one colour.
class SymbolLabel : public QWidget
{
public:
    SymbolLabel(QStyle::StandardPixmap symbol, Ink ink, QWidget *parent) : QWidget(parent)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        m_symbol = new QLabel(this);
        const int size = QFontMetrics(captionFont(this)).height();
        m_symbol->setPixmap(style()->standardIcon(symbol, nullptr, this).pixmap(size, size));
        m_text = makeLabel(QString(), this);
        m_text->setFont(captionFont(this));
        m_text->setWordWrap(true);
        if (ink)
            keepInk(m_text, ink);
        row->addWidget(m_symbol, 0, Qt::AlignTop);
        row->addWidget(m_text, 1);
    }

    QLabel *text() const { return m_text; }
    QLabel *symbol() const { return m_symbol; }

private:
    QLabel *m_symbol;
    QLabel *m_text;
};

// What the counts cannot say about the .gfi, in a sentence for each thing it lacks; empty when it
// lacks nothing.
QString gfiNotice(const QString &gfiName, const GfiShortfall &shortfall)
{
    QStringList sentences;
    if (const std::optional<qsizetype> records = shortfall.recordsBeforeEarlyEnd) {
        if (*records == 0)
            sentences << QStringLiteral("%1 ended early; no records were read.").arg(gfiName);
        else if (*records == 1)
            sentences << QStringLiteral("%1 ended early; 1 record was read.").arg(gfiName);
        else
            sentences << QStringLiteral("%1 ended early; %2 records were read.").arg(gfiName).arg(*records);
    }
    if (shortfall.holdsNoFoldersOrLists)
        sentences << QStringLiteral("%1 holds no folders or lists.").arg(gfiName);
    return sentences.join(u' ');
}

} // namespace

MigrationSheetView::MigrationSheetView(std::optional<QString> gfiPath, ModelContext &context,
                                       WindowHooks hooks, QWidget *parent)
    : QDialog(parent), m_gfiPath(std::move(gfiPath)), m_context(context), m_hooks(std::move(hooks))
{
    setWindowTitle(QStringLiteral("Migrate from BaseCamp"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(460, 400);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(20);

    // A long list of unmatched names scrolls instead of growing the sheet.
    auto *scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    auto *title = makeLabel(QStringLiteral("Migrate from BaseCamp"), content);
    QFont titleFont = font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    title->setFont(titleFont);
    column->addWidget(title);

    const auto addStep = [&](int number, const QString &stepTitle, QWidget *stepContent) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        auto *badge = makeLabel(QString::number(number), content);
        badge->setObjectName(QStringLiteral("stepBadge"));
        badge->setFont(headlineFont(this));
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedSize(24, 24);
        // A label under a style sheet keeps the colours it was polished with: its sheet names the
        // text colour, set again from the dialog's palette when the appearance changes.
        AppColors::followPalette(this, [this, badge] {
            const QColor text = palette().color(QPalette::WindowText);
            badge->setStyleSheet(
                QStringLiteral("background-color: rgba(%1, %2, %3, 38); border-radius: 6px; color: %4;")
                    .arg(lime.red())
                    .arg(lime.green())
                    .arg(lime.blue())
                    .arg(text.name()));
        });
        row->addWidget(badge, 0, Qt::AlignTop);
        auto *stepColumn = new QVBoxLayout;
        stepColumn->setSpacing(6);
        auto *titleLabel = makeLabel(stepTitle, content);
        titleLabel->setFont(headlineFont(this));
        stepColumn->addWidget(titleLabel);
        stepColumn->addWidget(stepContent);
        row->addLayout(stepColumn, 1);
        column->addLayout(row);
    };

    // Step 1: where the .gfi comes from.
    auto *step1 = new QWidget(content);
    auto *step1Column = new QVBoxLayout(step1);
    step1Column->setContentsMargins(0, 0, 0, 0);
    step1Column->setSpacing(6);
    auto *exportHint = makeLabel(
        QStringLiteral("In BaseCamp, choose File > Export > “My Collection” and save as a single .gpx file."),
        step1);
    exportHint->setWordWrap(true);
    AppColors::keepSecondaryText(exportHint);
    step1Column->addWidget(exportHint);
    auto *found = new SymbolLabel(QStyle::SP_DialogApplyButton, green, step1);
    m_foundRow = found;
    m_foundLabel = found->text();
    step1Column->addWidget(found);
    m_notFoundBox = new QWidget(step1);
    auto *notFoundColumn = new QVBoxLayout(m_notFoundBox);
    notFoundColumn->setContentsMargins(0, 0, 0, 0);
    notFoundColumn->setSpacing(4);
    auto *notFound = new SymbolLabel(QStyle::SP_MessageBoxWarning, orange, m_notFoundBox);
    notFound->text()->setText(QStringLiteral("FolderData.gfi not found automatically."));
    notFoundColumn->addWidget(notFound);
    auto *chooseGfiButton = new QPushButton(QStringLiteral("Choose FolderData.gfi…"), m_notFoundBox);
    chooseGfiButton->setFont(captionFont(this));
    chooseGfiButton->setAutoDefault(false);
    m_gfiPicker = makeFilePicker(QStringLiteral("Choose FolderData.gfi"), QStringLiteral("BaseCamp folder data"),
                                 {QStringLiteral("gfi")}, &MigrationSheetView::chooseGfi);
    connect(chooseGfiButton, &QPushButton::clicked, this, [this] { m_gfiPicker->setPresented(true); });
    notFoundColumn->addWidget(chooseGfiButton, 0, Qt::AlignLeft);
    step1Column->addWidget(m_notFoundBox);
    addStep(1, QStringLiteral("Export from BaseCamp"), step1);

    // Step 2: the exported GPX file.
    auto *step2 = new QWidget(content);
    auto *step2Row = new QHBoxLayout(step2);
    step2Row->setContentsMargins(0, 0, 0, 0);
    step2Row->setSpacing(8);
    auto *gpxFile = new SymbolLabel(QStyle::SP_FileIcon, nullptr, step2);
    m_gpxSymbol = gpxFile->symbol();
    m_gpxLabel = gpxFile->text();
    AppColors::followPalette(m_gpxLabel, [this] { inkGPXLabel(); });
    step2Row->addWidget(gpxFile, 0);
    auto *chooseGPXButton = new QPushButton(QStringLiteral("Choose…"), step2);
    chooseGPXButton->setAutoDefault(false);
    m_gpxPicker = makeFilePicker(QStringLiteral("Choose the exported GPX"), QStringLiteral("GPX files"),
                                 {QStringLiteral("gpx")}, &MigrationSheetView::chooseGPX);
    connect(chooseGPXButton, &QPushButton::clicked, this, [this] { m_gpxPicker->setPresented(true); });
    step2Row->addWidget(chooseGPXButton, 0);
    step2Row->addStretch(1);
    addStep(2, QStringLiteral("Choose the exported GPX"), step2);

    // Step 3: the button, then what came of it.
    auto *step3 = new QWidget(content);
    auto *step3Column = new QVBoxLayout(step3);
    step3Column->setContentsMargins(0, 0, 0, 0);
    step3Column->setSpacing(6);
    m_startButton = new QPushButton(QStringLiteral("Start import"), step3);
    m_startButton->setAutoDefault(false);
    connect(m_startButton, &QPushButton::clicked, this, &MigrationSheetView::startImport);
    step3Column->addWidget(m_startButton, 0, Qt::AlignLeft);
    m_reportBox = new QWidget(step3);
    m_reportGrid = new QGridLayout(m_reportBox);
    m_reportGrid->setContentsMargins(0, 0, 0, 0);
    m_reportGrid->setHorizontalSpacing(20);
    m_reportGrid->setVerticalSpacing(4);
    step3Column->addWidget(m_reportBox);
    auto *error = new SymbolLabel(QStyle::SP_MessageBoxCritical, red, step3);
    m_errorRow = error;
    m_errorLabel = error->text();
    step3Column->addWidget(error);
    addStep(3, QStringLiteral("Import"), step3);
    column->addStretch(1);

    auto *closeRow = new QHBoxLayout;
    closeRow->addStretch(1);
    auto *closeButton = new QPushButton(QStringLiteral("Close"), this);
    closeButton->setAutoDefault(false);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject); // Escape rejects as well
    closeRow->addWidget(closeButton);
    outer->addLayout(closeRow);

    refresh();
}

MigrationSheetView::WindowHooks MigrationSheetView::hooksFor(AppState &state)
{
    return {[&state] {
                state.setVisibleItems({});
                state.setLibraryItems({});
            },
            [&state] {
                state.showAllOnMap();
                state.setZoomToFitTrigger(QUuid::createUuid());
            }};
}

void MigrationSheetView::chooseGfi(const QString &path)
{
    m_resolvedGfiPath = path;
    refresh();
}

void MigrationSheetView::chooseGPX(const QString &path)
{
    m_pickedGPXPath = path;
    refresh();
}

OpenPanelPicker *MigrationSheetView::makeFilePicker(const QString &title, const QString &filterLabel,
                                                    const QStringList &types,
                                                    void (MigrationSheetView::*choose)(const QString &))
{
    OpenPanelPicker::Options options;
    options.title = title;
    options.filterName = filterLabel;
    options.extensions = types;
    auto *picker = new OpenPanelPicker(this, options, this);
    connect(picker, &OpenPanelPicker::picked, this, [this, choose](const QStringList &paths) {
        if (!paths.isEmpty())
            (this->*choose)(paths.first());
    });
    return picker;
}

void MigrationSheetView::startImport()
{
    if (BaseCampMigration::libraryHasFoldersOrLists(m_context))
        askBeforeMigrating();
    else
        runMigration(false);
}

void MigrationSheetView::askBeforeMigrating()
{
    if (m_replaceConfirm)
        return;
    m_replaceConfirm =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Library already contains data."),
                        QStringLiteral("Library already contains data."), QMessageBox::NoButton, this);
    QString informative = QStringLiteral("Replace deletes all existing folders, lists and items before importing.");
    // A cut-off or empty .gfi migrates only what it holds: say so while the library can still be
    // kept.
    if (const std::optional<QString> gfi = gfiInUse()) {
        const QString notice = gfiNotice(QFileInfo(*gfi).fileName(), BaseCampMigration::gfiShortfall(*gfi));
        if (!notice.isEmpty())
            informative += u' ' + notice;
    }
    m_replaceConfirm->setInformativeText(informative);
    m_replaceConfirm->setWindowModality(Qt::WindowModal);
    m_replaceConfirm->setAttribute(Qt::WA_DeleteOnClose);
    QPushButton *replace =
        m_replaceConfirm->addButton(QStringLiteral("Replace library"), QMessageBox::DestructiveRole);
    QPushButton *add = m_replaceConfirm->addButton(QStringLiteral("Add to library"), QMessageBox::AcceptRole);
    QPushButton *cancel = m_replaceConfirm->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    m_replaceConfirm->setDefaultButton(cancel);
    m_replaceConfirm->setEscapeButton(cancel);
    connect(m_replaceConfirm, &QMessageBox::buttonClicked, this,
            [this, replace, add](QAbstractButton *button) {
                m_replaceConfirm = nullptr;
                if (button == replace)
                    runMigration(true);
                else if (button == add)
                    runMigration(false);
            });
    m_replaceConfirm->open();
}

void MigrationSheetView::runMigration(bool replace)
{
    const std::optional<QString> gfi = gfiInUse();
    if (!gfi || !m_pickedGPXPath || m_report || m_errorMessage)
        return;
    BaseCampMigrationOutcome outcome = BaseCampMigration::run(*gfi, *m_pickedGPXPath, m_context, replace);
    if (!outcome.report) {
        m_errorMessage = outcome.errorMessage;
        refresh();
        return;
    }
    m_report = std::move(outcome.report);
    m_saveError = outcome.saveError;
    m_gfiNotice = gfiNotice(QFileInfo(*gfi).fileName(), outcome.gfiShortfall);
    if (replace && m_hooks.libraryEmptied)
        m_hooks.libraryEmptied();
    // Observers of the library learn of the new items now, so that showing "every item" includes them.
    m_context.flushChanges();
    if (m_hooks.migrated)
        m_hooks.migrated();
    showReport();
    refresh();
}

void MigrationSheetView::showReport()
{
    const auto addRow = [this](int row, const QString &name, const QString &value, Ink ink) -> QLabel * {
        auto *nameLabel = makeLabel(name, m_reportBox);
        auto *valueLabel = makeLabel(value, m_reportBox);
        if (ink) {
            keepInk(nameLabel, ink);
            keepInk(valueLabel, ink);
            nameLabel->setFont(captionFont(this));
            valueLabel->setFont(captionFont(this));
            valueLabel->setWordWrap(true);
        } else {
            AppColors::keepSecondaryText(nameLabel);
        }
        m_reportGrid->addWidget(nameLabel, row, 0, Qt::AlignLeft | Qt::AlignTop);
        m_reportGrid->addWidget(valueLabel, row, 1, Qt::AlignLeft | Qt::AlignTop);
        return valueLabel;
    };
    const MigrationReport &report = *m_report;
    addRow(0, QStringLiteral("Folders"), QString::number(report.folders), nullptr);
    addRow(1, QStringLiteral("Lists"), QString::number(report.lists), nullptr);
    addRow(2, QStringLiteral("Waypoints"), QString::number(report.waypoints), nullptr);
    addRow(3, QStringLiteral("Tracks"), QString::number(report.tracks), nullptr);
    addRow(4, QStringLiteral("Routes"), QString::number(report.routes), nullptr);
    if (!report.unmatched.isEmpty())
        addRow(5, QStringLiteral("Unmatched"), report.unmatched.join(QStringLiteral(", ")), orange);
    // Points that are no place were not migrated: the counts alone would not say so. One short line,
    // scrolled into view under the counts once laid out.
    if (report.brokenPointsSkipped > 0) {
        QLabel *leftOut = addRow(6, QStringLiteral("Left out"),
                                 impossiblePositionsNote(report.brokenPointsSkipped), orange);
        leftOut->setWordWrap(false);
        QTimer::singleShot(0, leftOut, [this, leftOut] { m_scroll->ensureWidgetVisible(leftOut); });
    }
    m_reportGrid->setColumnStretch(1, 1);
    if (!m_gfiNotice.isEmpty()) {
        // What the tree lacks is not in the counts: the user must know it is incomplete.
        auto *notice = new SymbolLabel(QStyle::SP_MessageBoxWarning, orange, m_reportBox);
        notice->setObjectName(QStringLiteral("gfiNotice"));
        notice->text()->setText(m_gfiNotice);
        m_reportGrid->addWidget(notice, 7, 0, 1, 2);
        // Under the counts it may lie below the sheet's fold: scroll it into view once laid out.
        QTimer::singleShot(0, notice, [this, notice] { m_scroll->ensureWidgetVisible(notice); });
    }
    if (!m_saveError.isEmpty()) {
        // The migrated library stands in memory; the user must know it is not on disk yet.
        auto *saveError = new SymbolLabel(QStyle::SP_MessageBoxCritical, red, m_reportBox);
        // The store's reason already says that the library could not be saved.
        saveError->text()->setText(m_saveError);
        m_reportGrid->addWidget(saveError, 8, 0, 1, 2);
    }
}

void MigrationSheetView::inkGPXLabel()
{
    // A chosen file's name in the text colour, "No file selected" toned down.
    const QColor text = AppColors::inheritedPalette(m_gpxLabel).color(QPalette::WindowText);
    QPalette palette = m_gpxLabel->palette();
    palette.setColor(QPalette::WindowText, m_pickedGPXPath ? text : AppColors::withOpacity(text, 0.6));
    m_gpxLabel->setPalette(palette);
}

void MigrationSheetView::refresh()
{
    const std::optional<QString> gfi = gfiInUse();
    m_foundRow->setVisible(gfi.has_value());
    m_notFoundBox->setVisible(!gfi);
    if (gfi) {
        const QFileInfo info(*gfi);
        m_foundLabel->setText(QStringLiteral("Found: %1 (%2)").arg(info.fileName(), info.dir().dirName()));
    }

    const bool hasGPX = m_pickedGPXPath.has_value();
    m_gpxSymbol->setVisible(hasGPX);
    m_gpxLabel->setText(hasGPX ? QFileInfo(*m_pickedGPXPath).fileName() : QStringLiteral("No file selected"));
    inkGPXLabel();

    const bool finished = m_report || m_errorMessage;
    m_startButton->setVisible(!finished);
    m_startButton->setEnabled(gfi && hasGPX);
    m_reportBox->setVisible(m_report.has_value());
    m_errorRow->setVisible(!m_report && m_errorMessage);
    m_errorLabel->setText(m_errorMessage.value_or(QString()));
}

} // namespace fq
