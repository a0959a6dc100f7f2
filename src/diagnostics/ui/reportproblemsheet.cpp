/*
 * Shows the report form, its preview and the two outcome screens in one widget, and wraps that
 * widget in a dialog. Edits in the form go to the model, the model's change signals run refresh,
 * and refresh redraws the screens from the model's state. The visible screen follows from the
 * model's phase plus one local flag for the preview. The dialog sizes itself to the sheet and asks
 * it which button Return presses. Sheet and dialog both refuse to close while a report is being
 * sent.
 */
#include "diagnostics/ui/reportproblemsheet.h"

#include "widgets/appcolors.h"
#include "diagnostics/devicelog.h"
#include "diagnostics/reportproblemmodel.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoroTask>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace fq {

namespace {

// The format is fixed to plain text because some of these labels show text from the model: a
// reason that contains "<b>" appears as those characters and is not read as markup.
QLabel *wrappedLabel(const QString &text, QWidget *parent, const char *name = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

void setPointSizeFactor(QWidget *widget, double factor, bool bold = false)
{
    QFont font = widget->font();
    font.setPointSizeF(font.pointSizeF() * factor);
    font.setBold(bold);
    widget->setFont(font);
}

// The colour comes as a function of the dark flag and not as a fixed value, so it can be worked
// out for either colour scheme.
void setTextColour(QWidget *widget, QColor (*colour)(bool dark))
{
    AppColors::keepColours(widget, {QPalette::WindowText}, colour);
}

QWidget *busyRow(const QString &text, QWidget *parent, const char *name)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *spinner = new QProgressBar(row);
    spinner->setRange(0, 0); // busy
    spinner->setTextVisible(false);
    spinner->setFixedSize(48, 10);
    auto *label = new QLabel(text, row);
    setPointSizeFactor(label, 0.85);
    layout->addWidget(spinner);
    layout->addWidget(label);
    return row;
}

QPushButton *button(const QString &text, QWidget *parent, const char *name)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // Push buttons inside a QDialog are auto-default unless told otherwise, and one with the focus
    // would then take over as the default button from the one refresh() chose.
    b->setAutoDefault(false);
    return b;
}

// Hands back two things: the page as the result and its layout through `layout`, which the page
// owns. The margins are zero because the sheet's own layout already leaves 20 pixels around every
// screen.
QWidget *page(QWidget *parent, QVBoxLayout *&layout)
{
    auto *widget = new QWidget(parent);
    layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    return widget;
}

} // namespace

// Lowers the whole text first, then raises the first character after the start or after white
// space: "GPX import" becomes "Gpx Import". Only white space begins a new word, so "read-only"
// becomes "Read-only".
QString capitalizedWords(const QString &text)
{
    QString out = text.toLower();
    bool start = true;
    for (QChar &c : out) {
        if (c.isSpace()) {
            start = true;
        } else if (start) {
            c = c.toUpper();
            start = false;
        }
    }
    return out;
}

// `model` must not be null here, though later handlers check for it. The screens are built before
// the connections because these need the fields that buildForm() creates, and refresh() comes
// last, when every widget it touches exists.
ReportProblemSheet::ReportProblemSheet(ReportProblemModel *model, std::function<void()> onClose,
                                       QWidget *parent)
    : QWidget(parent), m_model(model), m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("reportProblemSheet"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("title"));
    setPointSizeFactor(m_title, 1.25, true);
    layout->addWidget(m_title);
    // One screen at a time, each in the order of `Screen`; the hidden ones take no room, so the
    // sheet is as tall as the screen it shows.
    m_screens = {buildForm(), buildPreview(), buildSent(), buildFailed()};
    for (QWidget *screen : std::as_const(m_screens)) {
        screen->hide();
        layout->addWidget(screen);
    }
    setFixedWidth(560);

    // The form's fields write through to the model; the model's changes redraw the sheet.
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        if (m_model)
            m_model->setText(m_message->toPlainText());
    });
    connect(m_email, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_model)
            m_model->setEmail(text);
    });
    connect(m_includeDeviceLog, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model)
            m_model->setIncludeDeviceLog(on);
    });
    connect(m_includeAppLog, &QCheckBox::toggled, this, [this](bool on) {
        if (m_model)
            m_model->setIncludeAppLog(on);
    });
    // One slot serves all these signals because refresh() redraws everything, whichever of them
    // came. The braced list needs a single element type, so a signal added here must have the same
    // signature as the others.
    for (auto signal :
         {&ReportProblemModel::gatheringChanged, &ReportProblemModel::phaseChanged,
          &ReportProblemModel::validationErrorChanged, &ReportProblemModel::previewChanged,
          &ReportProblemModel::includeDeviceLogChanged, &ReportProblemModel::includeAppLogChanged})
        connect(model, signal, this, &ReportProblemSheet::refresh);
    // The text and the address are put in only here. refresh() leaves both fields alone, so a
    // redraw cannot move the cursor while the user types.
    m_message->setPlainText(model->text());
    m_email->setText(model->email());
    // An opener that is already set stays; only an empty one is replaced by the desktop's own
    // handler.
    if (!model->services().openURL)
        model->setURLOpener([](const QUrl &url) { QDesktopServices::openUrl(url); });
    refresh();
}

// Labels whose text depends on the model start empty here and get their words in refresh(), which
// also decides which of them show.
QWidget *ReportProblemSheet::buildForm()
{
    QVBoxLayout *layout = nullptr;
    QWidget *form = page(this, layout);
    form->setObjectName(QStringLiteral("formScreen"));

    m_contextLine = wrappedLabel(QString(), form, "contextLine");
    AppColors::keepSecondaryText(m_contextLine);
    setPointSizeFactor(m_contextLine, 0.95);
    layout->addWidget(m_contextLine);

    m_prompt = new QLabel(form);
    m_prompt->setObjectName(QStringLiteral("prompt"));
    setPointSizeFactor(m_prompt, 1.0, true);
    layout->addWidget(m_prompt);

    m_message = new QPlainTextEdit(form);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setFixedHeight(110);
    // Tab moves on to the email field instead of putting a tab character into the message.
    m_message->setTabChangesFocus(true);
    layout->addWidget(m_message);

    m_email = new QLineEdit(form);
    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(QStringLiteral("Your email (optional, so I can reply)"));
    // This only guides input methods such as on-screen keyboards. It does not check the address; a
    // validation error from the model appears in m_validation.
    m_email->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    layout->addWidget(m_email);

    m_switches = new QWidget(form);
    m_switches->setObjectName(QStringLiteral("switches"));
    auto *switches = new QVBoxLayout(m_switches);
    switches->setContentsMargins(0, 0, 0, 0);
    switches->setSpacing(4);
    m_includeDeviceLog = new QCheckBox(QStringLiteral("Include device log"), m_switches);
    m_includeDeviceLog->setObjectName(QStringLiteral("includeDeviceLog"));
    auto *deviceNote =
        wrappedLabel(QStringLiteral("Connected drives and Garmin details. Device serial numbers are "
                                    "hidden; no routes, tracks, waypoint names or file contents."),
                     m_switches);
    m_includeAppLog = new QCheckBox(QStringLiteral("Include Fernquarry's recent log"), m_switches);
    m_includeAppLog->setObjectName(QStringLiteral("includeAppLog"));
    auto *appNote = wrappedLabel(
        QStringLiteral("Fernquarry's own messages since it was opened (at most the last 24 hours)."),
        m_switches);
    for (QLabel *note : {deviceNote, appNote}) {
        AppColors::keepSecondaryText(note);
        setPointSizeFactor(note, 0.85);
    }
    switches->addWidget(m_includeDeviceLog);
    switches->addWidget(deviceNote);
    switches->addWidget(m_includeAppLog);
    switches->addWidget(appNote);
    layout->addWidget(m_switches);

    m_alsoIncluded = wrappedLabel(QString(), form, "alsoIncluded");
    AppColors::keepSecondaryText(m_alsoIncluded);
    setPointSizeFactor(m_alsoIncluded, 0.85);
    layout->addWidget(m_alsoIncluded);

    m_validation = wrappedLabel(QString(), form, "validationError");
    setTextColour(m_validation, &AppColors::errorText);
    layout->addWidget(m_validation);

    auto *row = new QHBoxLayout;
    m_collecting = busyRow(QStringLiteral("Collecting logs…"), form, "collectingLogs");
    row->addWidget(m_collecting);
    // The stretch keeps the buttons at the right edge even while the busy row is hidden.
    row->addStretch(1);
    m_formCancel = button(QStringLiteral("Cancel"), form, "formCancel");
    m_previewButton = button(QStringLiteral("Preview…"), form, "previewButton");
    row->addWidget(m_formCancel);
    row->addWidget(m_previewButton);
    layout->addLayout(row);
    connect(m_formCancel, &QPushButton::clicked, this, &ReportProblemSheet::close);
    connect(m_previewButton, &QPushButton::clicked, this, &ReportProblemSheet::previewPressed);
    return form;
}

// The box gets its full height here, but fittedHeight() may lower it later when the window has too
// little room.
QWidget *ReportProblemSheet::buildPreview()
{
    QVBoxLayout *layout = nullptr;
    QWidget *preview = page(this, layout);
    preview->setObjectName(QStringLiteral("previewScreen"));
    layout->addWidget(
        wrappedLabel(QStringLiteral("This is exactly what will be sent to Fernquarry support. It's used "
                                    "only to help you, and nothing is sent until you press Send."),
                     preview));
    m_trimmedNote = wrappedLabel(QString(), preview, "trimmedNote");
    setTextColour(m_trimmedNote, &AppColors::warningText);
    layout->addWidget(m_trimmedNote);

    m_previewText = new QPlainTextEdit(preview);
    m_previewText->setObjectName(QStringLiteral("previewText"));
    m_previewText->setReadOnly(true);
    m_previewText->setFixedHeight(previewBoxHeight);
    m_previewText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The size comes from the sheet's font and not from the system's fixed font, so the preview
    // keeps its proportion to the text around it: 8.5 pt beside 10 pt.
    mono.setPointSizeF(font().pointSizeF() * 0.85);
    m_previewText->setFont(mono);
    m_previewText->document()->setDocumentMargin(8);
    layout->addWidget(m_previewText);

    auto *row = new QHBoxLayout;
    m_sending = busyRow(QStringLiteral("Sending…"), preview, "sendingRow");
    row->addWidget(m_sending);
    row->addStretch(1);
    m_previewCancel = button(QStringLiteral("Cancel"), preview, "previewCancel");
    m_back = button(QStringLiteral("Back"), preview, "backButton");
    m_send = button(QStringLiteral("Send"), preview, "sendButton");
    row->addWidget(m_previewCancel);
    row->addWidget(m_back);
    row->addWidget(m_send);
    layout->addLayout(row);
    connect(m_previewCancel, &QPushButton::clicked, this, &ReportProblemSheet::close);
    connect(m_back, &QPushButton::clicked, this, [this] {
        // Back changes only this flag and leaves the model as it is. As no model signal reports
        // the flag, the redraw has to be asked for here. The next press of Preview prepares the
        // report anew.
        m_showingPreview = false;
        refresh();
    });
    connect(m_send, &QPushButton::clicked, this, &ReportProblemSheet::sendPressed);
    return preview;
}

QWidget *ReportProblemSheet::buildSent()
{
    QVBoxLayout *layout = nullptr;
    QWidget *sent = page(this, layout);
    sent->setObjectName(QStringLiteral("sentScreen"));
    auto *line = new QHBoxLayout;
    auto *icon = new QLabel(sent);
    icon->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(18, 18));
    m_sentLine = new QLabel(sent);
    m_sentLine->setObjectName(QStringLiteral("sentLine"));
    // Lets the user select the reference with the mouse and copy it.
    m_sentLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    setPointSizeFactor(m_sentLine, 1.05, true);
    AppColors::keepColours(m_sentLine, {QPalette::WindowText}, [](bool dark) { return AppColors::limeText(dark); });
    line->addWidget(icon);
    line->addWidget(m_sentLine, 1);
    layout->addLayout(line);
    m_thanks = wrappedLabel(QString(), sent, "thanks");
    layout->addWidget(m_thanks);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_done = button(QStringLiteral("Done"), sent, "doneButton");
    row->addWidget(m_done);
    layout->addLayout(row);
    connect(m_done, &QPushButton::clicked, this, &ReportProblemSheet::close);
    return sent;
}

// The heading is fixed; the reason and the line about the saved file are filled in by refresh()
// once the phase is `failed`.
QWidget *ReportProblemSheet::buildFailed()
{
    QVBoxLayout *layout = nullptr;
    QWidget *failed = page(this, layout);
    failed->setObjectName(QStringLiteral("failedScreen"));
    auto *line = new QHBoxLayout;
    auto *icon = new QLabel(failed);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(18, 18));
    auto *heading = new QLabel(QStringLiteral("The report wasn't sent"), failed);
    setPointSizeFactor(heading, 1.05, true);
    line->addWidget(icon);
    line->addWidget(heading, 1);
    layout->addLayout(line);
    m_reason = wrappedLabel(QString(), failed, "reason");
    m_savedLine = wrappedLabel(QString(), failed, "savedLine");
    layout->addWidget(m_reason);
    layout->addWidget(m_savedLine);
    layout->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_close = button(QStringLiteral("Close"), failed, "closeButton");
    m_emailInstead = button(QStringLiteral("Email It Instead"), failed, "emailInsteadButton");
    row->addWidget(m_close);
    row->addWidget(m_emailInstead);
    layout->addLayout(row);
    connect(m_close, &QPushButton::clicked, this, &ReportProblemSheet::close);
    // The sheet is not closed by this handler, so the reason and the name of the saved file can
    // still be read afterwards.
    connect(m_emailInstead, &QPushButton::clicked, this, [this] {
        if (m_model)
            m_model->emailInstead();
    });
    return failed;
}

// Worked out on each call and never stored, so it cannot drift from the model. The outcome phases
// win over the preview flag: after a send the flag is still true, yet the sent screen shows. While
// sending, the flag decides, which keeps the preview up with its busy row.
ReportProblemSheet::Screen ReportProblemSheet::screen() const
{
    if (!m_model)
        return Screen::form;
    switch (m_model->phase().kind) {
    case ReportProblemModel::Phase::Kind::sent:
        return Screen::sent;
    case ReportProblemModel::Phase::Kind::failed:
        return Screen::failed;
    case ReportProblemModel::Phase::Kind::editing:
    case ReportProblemModel::Phase::Kind::sending:
        break;
    }
    return m_showingPreview ? Screen::preview : Screen::form;
}

// refresh() uses this to mark the default button and the dialog uses it for the Return key, so the
// button that looks like the default is the one that gets pressed.
QPushButton *ReportProblemSheet::defaultButton() const
{
    switch (screen()) {
    case Screen::form:
        return m_previewButton;
    case Screen::preview:
        return m_send;
    case Screen::sent:
        return m_done;
    case Screen::failed:
        break;
    }
    return m_emailInstead;
}

// With no model there is no send to wait for, so closing is allowed. Every way out has to ask this
// first: close(), cancelByKey() and the dialog's reject() and closeEvent().
bool ReportProblemSheet::canDismiss() const
{
    return !m_model || m_model->phase().kind != ReportProblemModel::Phase::Kind::sending;
}

// Escape closes from the form only. On the preview and both outcome screens it does nothing, so
// the reference or the failure text stays up.
void ReportProblemSheet::cancelByKey()
{
    if (screen() == Screen::form && canDismiss())
        close();
}

// Redraws all the screens, hidden ones included, and can be called at any time and repeatedly.
// Without a model it leaves the last state on show.
void ReportProblemSheet::refresh()
{
    if (!m_model)
        return;
    const ReportProblemModel &model = *m_model;
    const bool suggestion = model.isSuggestion();
    const bool sending = model.phase().kind == ReportProblemModel::Phase::Kind::sending;
    m_title->setText(suggestion ? QStringLiteral("Suggest a Feature") : QStringLiteral("Report a Problem"));

    // Form.
    const bool showContext = model.context() && !suggestion;
    // A suggestion never shows the context, even when the model has one. For a problem, stage
    // "writing route" with message "disk full" reads "⚠ Writing Route: disk full".
    m_contextLine->setVisible(showContext);
    if (showContext)
        m_contextLine->setText(QStringLiteral("⚠ ") + capitalizedWords(model.context()->stage) +
                               QStringLiteral(": ") + model.context()->message);
    m_prompt->setText(suggestion ? QStringLiteral("What would you like Fernquarry to do?")
                                 : QStringLiteral("What happened?"));
    m_switches->setVisible(!suggestion);
    {
        // Without the blockers setChecked() would emit toggled and write the value back into the
        // model in the middle of a redraw. The inner scope ends them at once, so later clicks by
        // the user still reach the model.
        const QSignalBlocker deviceBlock(m_includeDeviceLog);
        const QSignalBlocker appBlock(m_includeAppLog);
        m_includeDeviceLog->setChecked(model.includeDeviceLog());
        m_includeAppLog->setChecked(model.includeAppLog());
    }
    const ReportSystemInfo &system = model.system();
    // Models "A" and "B" give ", device: A, B". With none this is empty, and the sentence goes
    // straight from the system summary to its full stop.
    const QString devices =
        system.deviceModels.isEmpty()
            ? QString()
            : QStringLiteral(", device: ") + system.deviceModels.join(QStringLiteral(", "));
    m_alsoIncluded->setText(QStringLiteral("Also included: ") + systemSummary(system) + devices +
                            QLatin1Char('.'));
    m_validation->setVisible(model.validationError().has_value());
    m_validation->setText(model.validationError().value_or(QString()));
    m_collecting->setVisible(model.gathering());
    // previewPressed() makes the same check, so a press cannot prepare a report whose logs are
    // still being collected.
    m_previewButton->setEnabled(!model.gathering());

    // Preview.
    const std::optional<ProblemReport> &preview = model.preview();
    m_trimmedNote->setVisible(preview && preview->trimmedNote);
    m_trimmedNote->setText(preview && preview->trimmedNote ? *preview->trimmedNote : QString());
    const QString plain = preview ? preview->plainText() : QString();
    // setPlainText() puts the cursor and the scroll position back to the start, so unchanged text
    // is left alone; otherwise each redraw would throw the reader back to the top.
    if (m_previewText->toPlainText() != plain)
        m_previewText->setPlainText(plain);
    m_sending->setVisible(sending);
    // Covers the buttons of this screen only; the other ways to leave are held back by
    // canDismiss().
    for (QPushButton *b : {m_previewCancel, m_back, m_send})
        b->setEnabled(!sending);

    // Outcomes.
    const ReportProblemModel::Phase &phase = model.phase();
    if (phase.kind == ReportProblemModel::Phase::Kind::sent) {
        m_sentLine->setText((suggestion ? QStringLiteral("Suggestion") : QStringLiteral("Report")) +
                            QStringLiteral(" sent. Reference: ") + phase.reference);
        // The address the sent report carries (trimmed, validated), not the field as typed: a
        // field of blanks sent no address, so no reply can be promised.
        const std::optional<QString> address = preview ? preview->email : std::nullopt;
        m_thanks->setText(address ? QStringLiteral("Thank you. You'll get a reply at ") + *address +
                                        QLatin1Char('.')
                                  : QStringLiteral("Thank you. Quote the reference if you write to ") +
                                        reportSupportAddress() + QLatin1Char('.'));
    }
    if (phase.kind == ReportProblemModel::Phase::Kind::failed) {
        m_reason->setText(phase.reason);
        // With no saved file the line is hidden. Otherwise only the file's name is shown:
        // "/home/u/Downloads/a.json" reads "a.json".
        m_savedLine->setVisible(phase.savedFile.has_value());
        if (phase.savedFile)
            m_savedLine->setText(QStringLiteral("It was saved as \"") +
                                 QFileInfo(*phase.savedFile).fileName() +
                                 QStringLiteral("\" in your Downloads folder. You can email it to ") +
                                 reportSupportAddress() + QLatin1Char('.'));
    }

    // The enum value serves as the index into m_screens, so a new screen needs the same position
    // in both. Changing which screen is visible makes the sheet ask for a new layout, and the
    // dialog then fits its size again.
    const int index = int(screen());
    for (int i = 0; i < m_screens.size(); ++i)
        m_screens[i]->setVisible(i == index);
    for (QPushButton *b : {m_previewButton, m_send, m_done, m_emailInstead})
        b->setDefault(b == defaultButton());
}

// Gives the height the sheet needs at its present width, with the preview box shrunk when `room`
// is too small. The box goes back to full height before measuring, so an earlier squeeze does not
// last once there is more room.
int ReportProblemSheet::fittedHeight(int room)
{
    const auto needed = [this] {
        // heightForWidth() counts the extra lines of wrapped labels. It gives -1 when the layout
        // does not depend on width, and the size hint is used then.
        const int height = heightForWidth(width());
        return height > 0 ? height : sizeHint().height();
    };
    m_previewText->setFixedHeight(previewBoxHeight);
    int height = needed();
    if (height > room && screen() == Screen::preview) {
        // The box gives up just what is lacking: a need of 700 in a room of 640 takes 60 off it,
        // but it never goes below smallestPreviewBoxHeight.
        m_previewText->setFixedHeight(std::max(smallestPreviewBoxHeight, previewBoxHeight - (height - room)));
        height = needed();
    }
    return height;
}

void ReportProblemSheet::previewPressed()
{
    if (!m_model || m_model->gathering())
        return;
    // When the model declines, the flag stays as it was and the form remains, where refresh()
    // shows any validation error.
    if (m_model->preparePreview())
        m_showingPreview = true;
    refresh();
}

void ReportProblemSheet::sendPressed()
{
    // The outcome is not read here: phaseChanged runs refresh(), which switches to the sent or the
    // failed screen.
    if (!m_model)
        return;
    // The model guards against a second send and outlives nothing: the task holds it weakly.
    m_model->send();
}

// Hides QWidget::close() and does not close the widget itself. It tells the owner through the
// callback, and the owner takes the sheet down; with no callback nothing happens.
void ReportProblemSheet::close()
{
    if (!canDismiss())
        return;
    if (m_onClose)
        m_onClose();
}

ReportProblemDialog::ReportProblemDialog(ReportProblemModel *model, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("reportProblemDialog"));
    setWindowTitle(model->isSuggestion() ? QStringLiteral("Suggest a Feature")
                                         : QStringLiteral("Report a Problem"));
    setWindowModality(Qt::WindowModal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The callback calls done() directly and not reject(), since the sheet's close() has already
    // asked canDismiss() before it runs.
    m_sheet = new ReportProblemSheet(
        model, [this] { done(QDialog::Rejected); }, this);
    layout->addWidget(m_sheet);
    // Sized by hand: a layout's own fixed size leaves out the lines that wrapped text needs.
    m_sheet->installEventFilter(this);
    // Sets the first size; later ones come through eventFilter().
    fitToContent();
}

void ReportProblemDialog::fitToContent()
{
    // Never taller than the window the sheet stands over.
    const QWidget *over = parentWidget() ? parentWidget()->window() : nullptr;
    // Leaves windowInset free above and below within the parent's window. Without a parent there
    // is no limit, so the preview box keeps its full height.
    const int room = over ? over->height() - 2 * windowInset : QWIDGETSIZE_MAX;
    setFixedSize(m_sheet->width(), m_sheet->fittedHeight(room));
}

bool ReportProblemDialog::eventFilter(QObject *watched, QEvent *event)
{
    // A screen changed, or text that wraps onto more lines: the sheet asks for a new layout.
    if (watched == m_sheet && event->type() == QEvent::LayoutRequest)
        fitToContent();
    // The filter only watches: the event still goes on to the sheet, whose layout needs it.
    return QDialog::eventFilter(watched, event);
}

void ReportProblemDialog::reject()
{
    // The window's close button and other dismissals: refused while the report travels.
    if (m_sheet->canDismiss())
        QDialog::reject();
}

void ReportProblemDialog::keyPressEvent(QKeyEvent *event)
{
    // Caught here because QDialog would answer Escape with reject(), which closes from any screen.
    // The event is accepted even when the sheet stays open, so that it goes no further.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        m_sheet->cancelByKey();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->modifiers()) {
        // The button follows the screen, so Return means Preview, Send, Done or Email It Instead
        // in turn.
        QPushButton *button = m_sheet->defaultButton();
        // Return in the message editor is a line break, not a press.
        if (button && button->isEnabled() && !qobject_cast<QPlainTextEdit *>(focusWidget())) {
            button->click();
            event->accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}

void ReportProblemDialog::closeEvent(QCloseEvent *event)
{
    // Ignoring the event keeps the window open. Otherwise QDialog::closeEvent() calls reject(),
    // which asks canDismiss() once more.
    if (!m_sheet->canDismiss()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace fq
