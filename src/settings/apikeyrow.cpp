#include "settings/apikeyrow.h"

#include "widgets/appcolors.h"
#include "widgets/busyspinner.h"
#include "widgets/symbolicon.h"
#include "preferences/preferences.h"

#include <QCoroTask>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace fq {

namespace {

QCoro::Task<void> checkInto(QPointer<APIKeyRow> row, APIKeyKind kind, QString key, KeyValidation::Fetch fetch,
                            std::function<void(const KeyValidation &)> apply)
{
    QCoro::Task<KeyValidation> checking = KeyValidation::check(kind, key, std::move(fetch));
    const KeyValidation outcome = co_await checking;
    if (row)
        apply(outcome);
}

} // namespace

APIKeyRow::APIKeyRow(APIKeyKind kind, APIKeyFile &file, KeyValidation::Fetch fetch, QWidget *parent)
    : QWidget(parent), m_kind(kind), m_file(file), m_fetch(std::move(fetch)), m_field(new QLineEdit(this)),
      m_statusLine(new QWidget(this)), m_status(new QLabel(m_statusLine)), m_debounce(new QTimer(this))
{
    setObjectName(QStringLiteral("keyRow-") + apiKeyFileKey(kind));
    m_openURL = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);

    auto *header = new QHBoxLayout;
    auto *title = new QLabel(apiKeyDisplayName(kind), this);
    title->setFont(AppFonts::headline());
    header->addWidget(title);
    header->addStretch();
    auto *signUp = new QPushButton(tr("Get free key"), this);
    signUp->setObjectName(QStringLiteral("getFreeKey"));
    m_signUp = signUp;
    connect(signUp, &QPushButton::clicked, this, [this] {
        if (m_openURL)
            m_openURL(apiKeySignUpURL(m_kind));
    });
    header->addWidget(signUp);
    layout->addLayout(header);

    layout->addWidget(secondaryLabel(apiKeyBenefit(kind), AppFonts::callout(), this));
    auto *steps = new QVBoxLayout;
    steps->setSpacing(2);
    const QStringList lines = apiKeySteps(kind);
    for (int index = 0; index < lines.size(); ++index)
        steps->addWidget(secondaryLabel(QStringLiteral("%1. %2").arg(index + 1).arg(lines[index]),
                                        AppFonts::caption(), this));
    layout->addLayout(steps);

    auto *fieldRow = new QHBoxLayout;
    m_field->setObjectName(QStringLiteral("keyField"));
    m_field->setPlaceholderText(tr("Paste key here"));
    fieldRow->addWidget(m_field, 1);
    m_reveal = new QToolButton(this);
    m_reveal->setObjectName(QStringLiteral("revealKey"));
    m_reveal->setAutoRaise(true);
    connect(m_reveal, &QToolButton::clicked, this, [this] { setRevealed(!m_revealed); });
    fieldRow->addWidget(m_reveal);
    layout->addLayout(fieldRow);
    setRevealed(false);

    // The symbol and the spinner stand as tall as a line of the caption text beside them.
    const QFont caption = AppFonts::caption();
    const int mark = QFontMetrics(caption).height();
    m_statusLine->setObjectName(QStringLiteral("keyStatusLine"));
    auto *statusRow = new QHBoxLayout(m_statusLine);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    m_statusSymbol = new SymbolView(QString(), mark, m_statusLine);
    m_statusSymbol->setObjectName(QStringLiteral("keyStatusSymbol"));
    statusRow->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    m_statusSpinner = new BusySpinner(mark, m_statusLine);
    m_statusSpinner->setObjectName(QStringLiteral("keyStatusSpinner"));
    statusRow->addWidget(m_statusSpinner, 0, Qt::AlignTop);
    m_status->setObjectName(QStringLiteral("keyStatus"));
    m_status->setFont(caption);
    m_status->setWordWrap(true);
    statusRow->addWidget(m_status, 1);
    layout->addWidget(m_statusLine);

    m_debounce->setSingleShot(true);
    m_debounce->setInterval(600);
    connect(m_debounce, &QTimer::timeout, this, &APIKeyRow::save);
    m_savedKey = m_file.key(kind);
    m_field->setText(m_savedKey);
    connect(m_field, &QLineEdit::textChanged, this, &APIKeyRow::keyEdited);
    if (!m_savedKey.isEmpty())
        runCheck(m_savedKey);
    // Its red, green and grey follow the appearance, which this window switches.
    AppColors::followPalette(m_statusLine, [this] { showStatus(); });
}

void APIKeyRow::setRevealed(bool revealed)
{
    m_revealed = revealed;
    // Masked unless the user asks to see it: a key never sits readable in an idle window.
    m_field->setEchoMode(revealed ? QLineEdit::Normal : QLineEdit::Password);
    m_reveal->setIcon(symbolIcon(revealed ? QStringLiteral("eye.slash") : QStringLiteral("eye")));
    m_reveal->setToolTip(revealed ? tr("Hide key") : tr("Show key"));
}

APIKeyRow::~APIKeyRow()
{
    // Closing the window right after an edit keeps that edit.
    flush();
    ++m_check;
}

void APIKeyRow::flush()
{
    if (m_debounce->isActive()) {
        m_debounce->stop();
        save();
    }
}

void APIKeyRow::keyEdited()
{
    // An edit alone does not make a running check stale: typed and taken back before the pause
    // ends, the field holds the checked key again and its answer still belongs there.
    if (m_field->text().trimmed() == m_savedKey) {
        m_debounce->stop();
        // An answer that came while the field held other text is shown now that it is back.
        if (m_heldAnswer && m_heldAnswer->key == m_savedKey)
            m_validation = m_heldAnswer->outcome;
        m_heldAnswer.reset();
        showStatus();
        return;
    }
    m_debounce->start();
}

void APIKeyRow::save()
{
    const QString key = m_field->text().trimmed();
    if (key == m_savedKey)
        return;
    if (key.isEmpty()) {
        m_file.removeKey(m_kind);
        m_saveFailed = false;
    } else {
        m_saveFailed = !m_file.setKey(m_kind, key);
    }
    m_savedKey = key;
    if (m_kind == APIKeyKind::mapTiler)
        Preferences::setBoolean(QStringLiteral("maptilerKeySet"), !key.isEmpty() && !m_saveFailed);
    if (key.isEmpty()) {
        m_validation = KeyValidation::empty();
        showStatus();
    } else {
        runCheck(key);
    }
}

void APIKeyRow::runCheck(const QString &key)
{
    const quint64 check = ++m_check;
    m_heldAnswer.reset();
    m_validation = KeyValidation::checking();
    showStatus();
    checkInto(QPointer<APIKeyRow>(this), m_kind, key, m_fetch,
              [this, check, key](const KeyValidation &outcome) {
                  // A newer check replaced this one.
                  if (check != m_check)
                      return;
                  // Not shown for text that is no longer in the field, but kept until it is again.
                  if (m_field->text().trimmed() != key) {
                      m_heldAnswer = HeldAnswer{key, outcome};
                      return;
                  }
                  m_validation = outcome;
                  showStatus();
              });
}

void APIKeyRow::showStatus()
{
    QString text;
    QString symbol;
    const QPalette surroundings = AppColors::inheritedPalette(m_statusLine);
    const bool dark = AppColors::isDark(surroundings);
    QColor colour = surroundings.color(QPalette::PlaceholderText);
    const bool checking = !m_saveFailed && m_validation.state == KeyValidation::State::checking;
    if (m_saveFailed) {
        text = QStringLiteral("Couldn't save this key. It will be forgotten when Fernquarry quits.");
        symbol = QStringLiteral("xmark.circle.fill");
        colour = AppColors::errorText(dark);
    } else if (m_validation.state == KeyValidation::State::invalid ||
               m_validation.state == KeyValidation::State::network) {
        text = m_validation.text();
        symbol = QStringLiteral("xmark.circle.fill");
        colour = AppColors::errorText(dark);
    } else if (m_validation.state == KeyValidation::State::valid) {
        text = m_validation.text();
        symbol = QStringLiteral("checkmark.circle.fill");
        colour = AppColors::successText(dark);
    } else if (checking) {
        text = m_validation.text();
    } else if (!m_savedKey.isEmpty() && m_field->text() == m_savedKey) {
        text = QStringLiteral("Key saved");
    }
    // Text and symbol share one ink, so an outcome reads as one mark.
    for (QWidget *part : {static_cast<QWidget *>(m_status), static_cast<QWidget *>(m_statusSymbol)}) {
        QPalette palette = part->palette();
        palette.setColor(QPalette::WindowText, colour);
        part->setPalette(palette);
    }
    m_statusSpinner->setColor(colour);
    m_statusSymbol->setSymbol(symbol);
    m_statusSymbol->setVisible(!symbol.isEmpty());
    // Turns only while shown, so an answered check leaves no timer running.
    m_statusSpinner->setVisible(checking);
    m_status->setText(text);
    // No line at all when there is nothing to say, so the row keeps its height for the field.
    m_statusLine->setVisible(!text.isEmpty());
}

} // namespace fq
