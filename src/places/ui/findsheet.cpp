/*
 * Shows the search dialog and keeps it in step with a FindSheetModel, which holds the mode, the
 * inputs, the results and the busy state. build creates the widgets of all modes once; after that,
 * edits and clicks go to the model, and its changed and resultsChanged signals come back as
 * refresh and rebuildRows. refresh updates existing widgets in place, while rebuildRows discards
 * the result rows and makes new ones. Both use the widget members without null checks, so build
 * has to run first.
 */
#include "places/ui/findsheet.h"

#include "state/appstate.h"
#include "widgets/appcolors.h"
#include "widgets/flowlayout.h"
#include "widgets/symbolicon.h"
#include "preferences/appsettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

// The colour is taken from the palette at the moment of the call, so whatever is painted with it
// has to be made again after a palette change.
QColor secondaryColour(const QWidget *widget)
{
    QColor colour = widget->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6);
    return colour;
}

// Writes the colour for a style sheet, with the alpha as a fraction of one: QColor(0, 0, 0, 110)
// has alpha 110 / 255 and becomes "rgba(0,0,0,0.431)". QString::number writes a decimal point in
// every locale, which the style sheet syntax needs.
QString rgba(const QColor &colour)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(QString::number(colour.alphaF(), 'f', 3));
}

// Secondary text: a caption in the palette's text colour, toned down.
void makeSecondary(QLabel *label, bool caption)
{
    if (caption)
        label->setFont(AppFonts::caption());
    AppColors::keepSecondaryText(label);
}

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // The default format guesses whether a text is rich text. Plain text turns that off, also for
    // texts set later with setText.
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The filled accent button of each mode.
QPushButton *prominentButton(const QString &text, const char *name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Return in a line edit
    // would then press one of them. The other push buttons of the sheet switch it off for the same
    // reason.
    button->setAutoDefault(false);
    const QColor lime = AppColors::lime();
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: black; border: none; "
                       "border-radius: 6px; padding: 5px 14px; font-weight: 600; }"
                       "QPushButton:disabled { background: %2; color: %3; }")
            .arg(rgba(lime), rgba(AppColors::withOpacity(lime, 0.3)), rgba(QColor(0, 0, 0, 110))));
    return button;
}

QLineEdit *field(const char *name, const char *placeholder, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    // The placeholders hold letters such as "ß", so they are read as UTF-8; the object names are
    // plain Latin-1.
    edit->setPlaceholderText(QString::fromUtf8(placeholder));
    return edit;
}

} // namespace

// The model is a child of the sheet and is deleted with it. The connections are made after build
// because their slots touch the widgets that build creates.
FindSheet::FindSheet(AppState &state, std::shared_ptr<FindService> service, FindMode mode, QWidget *parent)
    : QDialog(parent), m_model(new FindSheetModel(state, std::move(service), mode, this)),
      m_requestedMode(mode)
{
    setObjectName(QStringLiteral("findSheet"));
    setWindowTitle(tr("Find"));
    setWindowModality(Qt::WindowModal);
    setMinimumSize(640, 520);
    resize(700, 560);
    build();
    connect(m_model, &FindSheetModel::changed, this, &FindSheet::refresh);
    connect(m_model, &FindSheetModel::resultsChanged, this, &FindSheet::rebuildRows);
    // "Add to route" follows the selection; the distance texts follow the measurement setting.
    connect(&state, &AppState::selectedItemsChanged, this, [this] {
        // refresh rebuilds the rows by itself only when the offer to add to a route has changed,
        // so the direct call below covers the other changes of selection.
        refresh();
        rebuildRows();
    });
    connect(&state, &AppState::libraryItemsChanged, this, &FindSheet::refresh);
    // The radius label is renewed by refresh and the detail texts of the rows by rebuildRows, so a
    // new measurement system needs both.
    connect(&AppSettings::shared(), &AppSettings::measurementSystemChanged, this, [this] {
        refresh();
        rebuildRows();
    });
    // The chips and the rows take their colours from the sheet's palette: a change of appearance
    // paints them again. The rows are rebuilt once the change has reached every child.
    AppColors::followPalette(this, [this] {
        refresh();
        // The queued call runs from the event loop. With the sheet as its context object, it is
        // dropped if the sheet is destroyed first.
        QMetaObject::invokeMethod(this, &FindSheet::rebuildRows, Qt::QueuedConnection);
    });
    rebuildRows();
}

FindSheet::~FindSheet() = default;

void FindSheet::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);

    // 1. The modes, as one segmented row.
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(0);
    m_segments = new QButtonGroup(this);
    m_segments->setExclusive(true);
    for (const FindMode mode : FindMode::allCases()) {
        auto *segment = new QPushButton(mode.title(), this);
        segment->setObjectName(QStringLiteral("segment_") + mode.rawValue());
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setChecked(mode == m_model->mode());
        // The button id is the mode's enum value: the click handler turns it back into a mode, and
        // refresh finds the segment to check by it.
        m_segments->addButton(segment, int(FindMode::Value(mode)));
        segmentRow->addWidget(segment);
    }
    segmentRow->addStretch(1);
    // idClicked comes from clicks and not from setChecked, so refresh can check a segment without
    // calling setMode again.
    connect(m_segments, &QButtonGroup::idClicked, this,
            [this](int id) { m_model->setMode(FindMode(FindMode::Value(id))); });
    column->addLayout(segmentRow);

    // 2. The inputs of each mode; the category chips serve two of them.
    auto *inputs = new QVBoxLayout;
    inputs->setSpacing(10);
    m_categoryBox = buildCategoryBox();
    inputs->addWidget(m_categoryBox);
    m_pages.insert(FindMode::poi, buildPOIPage());
    m_pages.insert(FindMode::near, buildNearPage());
    m_pages.insert(FindMode::address, buildAddressPage());
    m_pages.insert(FindMode::intersection, buildIntersectionPage());
    m_pages.insert(FindMode::coordinates, buildCoordinatesPage());
    // All pages sit in the layout together and refresh shows the one of the current mode. A mode
    // added to allCases also needs its page inserted above, as value gives a null pointer for a
    // missing key.
    for (const FindMode mode : FindMode::allCases())
        inputs->addWidget(m_pages.value(mode));
    column->addLayout(inputs);

    // 3. The notice line.
    m_message = plainLabel({}, this);
    m_message->setObjectName(QStringLiteral("messageLabel"));
    m_message->setWordWrap(true);
    makeSecondary(m_message, true);
    column->addWidget(m_message);

    // 4. The results, with the progress or the empty text over their centre.
    m_resultsStack = new QStackedWidget(this);
    m_resultsStack->setObjectName(QStringLiteral("results"));
    auto *placeholder = new QWidget(m_resultsStack);
    auto *placeholderLayout = new QVBoxLayout(placeholder);
    placeholderLayout->addStretch(1);
    m_emptyLabel = plainLabel(tr("No results yet."), placeholder);
    m_emptyLabel->setObjectName(QStringLiteral("emptyLabel"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    makeSecondary(m_emptyLabel, false);
    placeholderLayout->addWidget(m_emptyLabel);
    m_busyIndicator = new QProgressBar(placeholder);
    m_busyIndicator->setObjectName(QStringLiteral("busyIndicator"));
    // A range from 0 to 0 makes the bar show endless activity instead of a percentage.
    m_busyIndicator->setRange(0, 0);
    m_busyIndicator->setTextVisible(false);
    m_busyIndicator->setMaximumWidth(160);
    placeholderLayout->addWidget(m_busyIndicator, 0, Qt::AlignHCenter);
    placeholderLayout->addStretch(1);
    // refresh switches the stack by index, so the order counts: the placeholder is page 0 and the
    // scroll area with the rows is page 1.
    m_resultsStack->addWidget(placeholder);
    auto *scroll = new QScrollArea(m_resultsStack);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_rows = new QWidget(scroll);
    m_rows->setObjectName(QStringLiteral("resultList"));
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(6);
    // This stretch stays the last item for good and pushes the rows to the top. rebuildRows relies
    // on it when it clears the layout down to one item.
    m_rowsLayout->addStretch(1);
    scroll->setWidget(m_rows);
    m_resultsStack->addWidget(scroll);
    column->addWidget(m_resultsStack, 1);

    // 5. Clear Pins and Close.
    auto *bottom = new QHBoxLayout;
    m_clearPins = new QPushButton(tr("Clear Pins"), this);
    m_clearPins->setObjectName(QStringLiteral("clearPins"));
    m_clearPins->setAutoDefault(false);
    connect(m_clearPins, &QPushButton::clicked, m_model, &FindSheetModel::clearPins);
    bottom->addWidget(m_clearPins);
    bottom->addStretch(1);
    auto *close = new QPushButton(tr("Close"), this);
    close->setObjectName(QStringLiteral("close"));
    close->setAutoDefault(false);
    // Close ends the dialog as rejected, whereas showing a result or locating coordinates accepts
    // it, so the dialog's result tells the two apart.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(close);
    column->addLayout(bottom);
}

QWidget *FindSheet::buildCategoryBox()
{
    auto *box = new QWidget(this);
    box->setObjectName(QStringLiteral("categoryBox"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *chips = new QWidget(box);
    auto *flow = new FlowLayout(chips, 6);
    QFont chipFont = font();
    chipFont.setPixelSize(12);
    chipFont.setWeight(QFont::Medium);
    for (const POICategory category : POICategory::allCases()) {
        auto *chip = new QPushButton(symbolIcon(category.symbol()), category.title(), chips);
        chip->setObjectName(QStringLiteral("chip_") + category.rawValue());
        chip->setFont(chipFont);
        chip->setAutoDefault(false);
        chip->setFlat(true);
        chip->setIconSize(QSize(14, 14));
        // The category is captured by value because the loop variable is gone by the time of the
        // click.
        connect(chip, &QPushButton::clicked, m_model, [this, category] { m_model->setCategory(category); });
        flow->addWidget(chip);
        // Keyed by the enum value, so that refresh can compare each chip with the model's
        // category.
        m_chips.insert(int(POICategory::Value(category)), chip);
    }
    layout->addWidget(chips);
    m_includeEV = new QCheckBox(tr("Include EV charging"), box);
    m_includeEV->setObjectName(QStringLiteral("includeEV"));
    // toggled also fires when refresh sets the box from the model; the model is then handed the
    // value it already has.
    connect(m_includeEV, &QCheckBox::toggled, m_model, &FindSheetModel::setIncludeEV);
    layout->addWidget(m_includeEV);
    return box;
}

QWidget *FindSheet::buildPOIPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    m_searchVisible = prominentButton(tr("Search Visible Map"), "searchVisibleMap", page);
    connect(m_searchVisible, &QPushButton::clicked, m_model, &FindSheetModel::searchVisibleMap);
    layout->addWidget(m_searchVisible);
    layout->addStretch(1);
    return page;
}

QWidget *FindSheet::buildNearPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *row = new QHBoxLayout;
    m_radiusLabel = plainLabel({}, page);
    m_radiusLabel->setObjectName(QStringLiteral("radiusLabel"));
    row->addWidget(m_radiusLabel);
    m_radiusDown = new QToolButton(page);
    m_radiusDown->setObjectName(QStringLiteral("radiusDown"));
    m_radiusDown->setArrowType(Qt::DownArrow);
    // While the button is held down it keeps emitting clicked, and each one is a step of -1.
    // refresh disables the button once the radius is at minRadiusKm.
    m_radiusDown->setAutoRepeat(true);
    m_radiusUp = new QToolButton(page);
    m_radiusUp->setObjectName(QStringLiteral("radiusUp"));
    m_radiusUp->setArrowType(Qt::UpArrow);
    m_radiusUp->setAutoRepeat(true);
    connect(m_radiusDown, &QToolButton::clicked, m_model, [this] { m_model->stepRadius(-1); });
    connect(m_radiusUp, &QToolButton::clicked, m_model, [this] { m_model->stepRadius(1); });
    row->addWidget(m_radiusDown);
    row->addWidget(m_radiusUp);
    row->addStretch(1);
    m_searchAlong = prominentButton(tr("Search Along Selection"), "searchAlongSelection", page);
    connect(m_searchAlong, &QPushButton::clicked, m_model, &FindSheetModel::searchAlongSelection);
    row->addWidget(m_searchAlong);
    layout->addLayout(row);
    // The caption explains why the search button beside the radius is disabled: refresh shows it
    // while the selection has no line to search along.
    m_selectFirst = plainLabel(tr("Select a route or track first."), page);
    m_selectFirst->setObjectName(QStringLiteral("selectFirstCaption"));
    makeSecondary(m_selectFirst, true);
    layout->addWidget(m_selectFirst);
    return page;
}

QWidget *FindSheet::buildAddressPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    m_street = field("street", "Maria-Theresien-Straße 18", page);
    m_city = field("city", "Innsbruck", page);
    m_postcode = field("postcode", "6020", page);
    m_country = field("country", "Austria", page);
    const std::pair<const char *, QLineEdit *> rows[] = {
        {"Street", m_street}, {"City", m_city}, {"Postcode", m_postcode}, {"Country", m_country}};
    int r = 0;
    // The label and its field share row r; the increment sits in the second addWidget, so it takes
    // effect after both are placed.
    for (const auto &[title, edit] : rows) {
        grid->addWidget(new QLabel(tr(title), page), r, 0, Qt::AlignLeading | Qt::AlignVCenter);
        grid->addWidget(edit, r++, 1);
        // textEdited fires for typing and not for setText. Each field copies all four texts, so
        // one handler serves every row, and fieldsEdited is called last, when the model already
        // holds the complete address.
        connect(edit, &QLineEdit::textEdited, this, [this] {
            m_model->street = m_street->text();
            m_model->city = m_city->text();
            m_model->postcode = m_postcode->text();
            m_model->country = m_country->text();
            m_model->fieldsEdited();
        });
    }
    layout->addLayout(grid);
    m_findAddress = prominentButton(tr("Find Address"), "findAddress", page);
    connect(m_findAddress, &QPushButton::clicked, m_model, &FindSheetModel::findAddress);
    layout->addWidget(m_findAddress, 0, Qt::AlignLeading);
    return page;
}

QWidget *FindSheet::buildIntersectionPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    m_streetA = field("streetA", "Museumstraße", page);
    m_streetB = field("streetB", "Sillgasse", page);
    m_interCity = field("interCity", "Innsbruck", page);
    const std::pair<const char *, QLineEdit *> rows[] = {
        {"Street", m_streetA}, {"and", m_streetB}, {"City", m_interCity}};
    int r = 0;
    for (const auto &[title, edit] : rows) {
        grid->addWidget(new QLabel(tr(title), page), r, 0, Qt::AlignLeading | Qt::AlignVCenter);
        grid->addWidget(edit, r++, 1);
        // As on the address page, all three texts are stored before fieldsEdited, so the model
        // never reacts to a half-copied set.
        connect(edit, &QLineEdit::textEdited, this, [this] {
            m_model->streetA = m_streetA->text();
            m_model->streetB = m_streetB->text();
            m_model->interCity = m_interCity->text();
            m_model->fieldsEdited();
        });
    }
    layout->addLayout(grid);
    m_findIntersection = prominentButton(tr("Find Intersection"), "findIntersection", page);
    connect(m_findIntersection, &QPushButton::clicked, m_model, &FindSheetModel::findIntersection);
    layout->addWidget(m_findIntersection, 0, Qt::AlignLeading);
    return page;
}

QWidget *FindSheet::buildCoordinatesPage()
{
    auto *page = new QWidget(this);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    m_coordText = field("coordText", "", page);
    const QString gap = QStringLiteral("  \u00B7  ");
    m_coordText->setPlaceholderText(
        QStringLiteral("47.26, 11.39") + gap + QStringLiteral("47°15'36\"N 11°23'24\"E") + gap +
        QStringLiteral("32T 680813 5236828") + gap + QStringLiteral("32TPT 80813 36828"));
    connect(m_coordText, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_model->coordText = text;
        m_model->fieldsEdited();
    });
    // Return calls locate directly and so works even while the button is disabled;
    // locateCoordinates then decides whether the text is usable.
    connect(m_coordText, &QLineEdit::returnPressed, this, &FindSheet::locate);
    layout->addWidget(m_coordText);
    auto *caption = plainLabel(tr("Decimal, DMS, DDM, UTM or MGRS."), page);
    makeSecondary(caption, true);
    layout->addWidget(caption);
    m_locate = prominentButton(tr("Locate"), "locate", page);
    connect(m_locate, &QPushButton::clicked, this, &FindSheet::locate);
    layout->addWidget(m_locate, 0, Qt::AlignLeading);
    return page;
}

void FindSheet::locate()
{
    // Copied once more because a text put in with setText does not emit textEdited and would not
    // have reached the model.
    m_model->coordText = m_coordText->text();
    // When nothing could be located the sheet stays open with the text in place, so it can be
    // corrected.
    if (m_model->locateCoordinates())
        accept();
}

// Brings the widgets in line with the model and can be called at any time, as it derives
// everything from the model's present state and keeps nothing from the call before.
void FindSheet::refresh()
{
    const FindMode mode = m_model->mode();
    // The group is exclusive, so checking this segment unchecks the previous one. After a click it
    // is checked already; this matters when the mode was changed in some other way.
    if (QAbstractButton *segment = m_segments->button(int(FindMode::Value(mode)));
        segment && !segment->isChecked())
        segment->setChecked(true);
    m_categoryBox->setVisible(mode == FindMode::poi || mode == FindMode::near);
    // Hidden pages take no room in the layout, so the inputs shrink to the page of the current
    // mode.
    for (auto it = m_pages.cbegin(); it != m_pages.cend(); ++it)
        it.value()->setVisible(it.key() == int(FindMode::Value(mode)));

    const QColor lime = AppColors::lime();
    const QColor ink = palette().color(QPalette::WindowText);
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it) {
        const bool chosen = it.key() == int(POICategory::Value(m_model->category()));
        // The chosen chip stands out by its fill: accent colour at 0.35 opacity against text
        // colour at 0.07. The colours become fixed text in the style sheet, so a palette change
        // reaches the chips only through another refresh.
        const QColor fill = chosen ? AppColors::withOpacity(lime, 0.35) : AppColors::withOpacity(ink, 0.07);
        it.value()->setStyleSheet(
            QStringLiteral("QPushButton { background: %1; border: none; border-radius: 12px; "
                           "padding: 5px 10px; color: %2; }")
                .arg(rgba(fill), rgba(ink)));
        it.value()->setChecked(chosen);
    }
    // Hiding the box does not uncheck it; the choice is still there when fuel is picked again.
    m_includeEV->setVisible(m_model->category() == POICategory::fuel);
    if (m_includeEV->isChecked() != m_model->includeEV())
        m_includeEV->setChecked(m_model->includeEV());

    m_searchVisible->setEnabled(m_model->canSearchVisibleMap());
    m_radiusLabel->setText(m_model->radiusLabel());
    // At the smallest radius the down button is off and at the largest the up button, so a step is
    // offered only while there is room for it.
    m_radiusDown->setEnabled(m_model->radiusKm() > FindSheetModel::minRadiusKm);
    m_radiusUp->setEnabled(m_model->radiusKm() < FindSheetModel::maxRadiusKm);
    const bool hasLine = m_model->selectionLine().has_value();
    // Two conditions apply here, but the caption below depends on the line alone: during a search
    // the button is disabled without the request to select something.
    m_searchAlong->setEnabled(!m_model->busy() && hasLine);
    m_selectFirst->setVisible(!hasLine);
    m_findAddress->setEnabled(m_model->canFindAddress());
    m_findIntersection->setEnabled(m_model->canFindIntersection());
    m_locate->setEnabled(m_model->canLocate());

    m_message->setText(m_model->message().value_or(QString()));
    // Without a message the label is hidden instead of left blank, which also saves its line in
    // the column.
    m_message->setVisible(m_model->message().has_value());
    const bool empty = m_model->results().isEmpty();
    // A running search covers older results. With three results and busy set, page 0 shows the bar
    // without the empty text, and Clear Pins stays visible because the list is not empty; once
    // busy ends, page 1 returns.
    m_resultsStack->setCurrentIndex(empty || m_model->busy() ? 0 : 1);
    m_busyIndicator->setVisible(m_model->busy());
    m_emptyLabel->setVisible(!m_model->busy() && empty);
    m_clearPins->setVisible(!empty);
    // Catches a change of the offer that came without resultsChanged. rebuildRows records the new
    // value and does not call refresh, so the two cannot call each other endlessly.
    if (m_rowsOfferAddToRoute != m_model->offersAddToRoute())
        rebuildRows();
}

void FindSheet::rebuildRows()
{
    // takeAt hands over the layout item but leaves its widget alive, so both are deleted here; the
    // row's labels and buttons go with it as children. Stopping at one item spares the stretch at
    // the end.
    while (m_rowsLayout->count() > 1) {
        QLayoutItem *item = m_rowsLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // Stored before the rows are made, so that all of them follow one answer and refresh can later
    // tell whether they are out of date.
    m_rowsOfferAddToRoute = m_model->offersAddToRoute();
    const QColor secondary = secondaryColour(this);
    int index = 0;
    for (const FindResult &result : m_model->results()) {
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("resultRow"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->setSpacing(10);
        auto *icon = new QLabel(row);
        icon->setFixedWidth(20);
        // The colour is drawn into the pixmap and the device pixel ratio keeps it sharp on dense
        // screens. Neither follows later changes, which is why the rows are made anew after a
        // palette change.
        icon->setPixmap(symbolPixmap(result.symbol, secondary, 20, devicePixelRatioF()));
        layout->addWidget(icon, 0, Qt::AlignVCenter);
        auto *text = new QVBoxLayout;
        text->setSpacing(1);
        // Server texts are shown as they are: never as markup.
        auto *name = plainLabel(result.name, row);
        name->setObjectName(QStringLiteral("resultName"));
        text->addWidget(name);
        auto *detail = plainLabel(m_model->resultDetail(result), row);
        detail->setObjectName(QStringLiteral("resultDetail"));
        makeSecondary(detail, true);
        text->addWidget(detail);
        layout->addLayout(text, 1);
        auto *show = new QPushButton(tr("Show"), row);
        show->setObjectName(QStringLiteral("showButton"));
        show->setAutoDefault(false);
        // The handler keeps its own copy of the result, so it does not depend on the model's list
        // staying unchanged.
        connect(show, &QPushButton::clicked, this, [this, result] {
            m_model->showResult(result);
            accept();
        });
        layout->addWidget(show);
        if (m_rowsOfferAddToRoute) {
            auto *add = new QPushButton(tr("Add to route"), row);
            add->setObjectName(QStringLiteral("addToRouteButton"));
            add->setAutoDefault(false);
            // Unlike Show, this leaves the sheet open, so several results can be added one after
            // another.
            connect(add, &QPushButton::clicked, this, [this, result] { m_model->addToRoute(result); });
            layout->addWidget(add);
        }
        // Inserting at a rising index puts each row ahead of the stretch and keeps the model's
        // order: the first result goes to 0, the second to 1, and the stretch moves down.
        m_rowsLayout->insertWidget(index++, row);
    }
}

} // namespace fq
