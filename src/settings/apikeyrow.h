#pragma once

// One service key in the Settings window: what it adds, the field to paste it into, and a status
// line under it. What is typed is saved to the key file 0.6 s after typing stops and then checked
// with the service; a row that goes away with an edit still waiting saves it first.

#include "preferences/apikeyfile.h"
#include "settings/keyvalidation.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QTimer;
class QToolButton;

namespace fq {

class BusySpinner;
class SymbolView;

class APIKeyRow : public QWidget
{
    Q_OBJECT
public:
    APIKeyRow(APIKeyKind kind, APIKeyFile &file, KeyValidation::Fetch fetch = KeyValidation::defaultFetch(),
              QWidget *parent = nullptr);
    ~APIKeyRow() override;

    APIKeyKind kind() const { return m_kind; }
    QLineEdit *field() const { return m_field; }
    QAbstractButton *signUpButton() const { return m_signUp; }
    QToolButton *revealButton() const { return m_reveal; }
    bool isRevealed() const { return m_revealed; }
    void setRevealed(bool revealed);
    // Opens the sign-up page ("Get free key"); the desktop's browser unless tests put another.
    void setURLOpener(std::function<bool(const QUrl &)> opener) { m_openURL = std::move(opener); }
    // The status line under the field: a symbol or a turning spinner, then the text. Hidden
    // while there is nothing to say.
    QWidget *statusLine() const { return m_statusLine; }
    SymbolView *statusSymbol() const { return m_statusSymbol; }
    BusySpinner *statusSpinner() const { return m_statusSpinner; }
    QLabel *statusLabel() const { return m_status; }
    const KeyValidation &status() const { return m_validation; }
    bool saveFailed() const { return m_saveFailed; }
    // Saves an edit that is still waiting for its 0.6 s, now.
    void flush();

private:
    void keyEdited();
    void save();
    void runCheck(const QString &key);
    void showStatus();

    APIKeyKind m_kind;
    APIKeyFile &m_file;
    KeyValidation::Fetch m_fetch;
    QLineEdit *m_field;
    QAbstractButton *m_signUp = nullptr;
    QToolButton *m_reveal = nullptr;
    bool m_revealed = false;
    std::function<bool(const QUrl &)> m_openURL;
    QWidget *m_statusLine;
    SymbolView *m_statusSymbol;
    BusySpinner *m_statusSpinner;
    QLabel *m_status;
    QTimer *m_debounce;
    QString m_savedKey;
    KeyValidation m_validation;
    bool m_saveFailed = false;
    // A check's answer applies only while it is the latest check, on a living row.
    quint64 m_check = 0;
    // The latest check's answer, come while the field held other text.
    struct HeldAnswer
    {
        QString key;
        KeyValidation outcome;
    };
    std::optional<HeldAnswer> m_heldAnswer;
};

} // namespace fq
