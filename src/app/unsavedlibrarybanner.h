#pragma once

// The red banner across the top of the main window while what the user does is not being saved:
// the library could not be opened (an in-memory library stands in; a full disk is named, with
// advice that fits it) or was refused after its check, it is read-only, or the last save failed
// (a full disk again with its advice).
// It cannot be dismissed; resting the pointer on it shows the store's own reason. After a failed
// save it offers "Try Again" (the next change tries again too). The message wraps onto as many
// lines as the window's width needs and is never cut.

#include "library/librarystatus.h"

#include <QColor>
#include <QWidget>

class QLabel;
class QPushButton;

namespace fq {

class UnsavedLibraryBanner : public QWidget
{
    Q_OBJECT
public:
    // details: the description of the error that kept the store from opening.
    explicit UnsavedLibraryBanner(const QString &details, QWidget *parent = nullptr);
    // The banner for a problem of the library's status.
    UnsavedLibraryBanner(LibraryStatus::Problem problem, const QString &reason, QWidget *parent = nullptr);

    void setProblem(LibraryStatus::Problem problem, const QString &reason);
    QString message() const;
    // The banner's red.
    static QColor background();

Q_SIGNALS:
    // "Try Again" after a failed save.
    void retryRequested();

private:
    LibraryStatus::Problem m_problem = LibraryStatus::Problem::notOpened;
    QString m_reason;
    QLabel *m_text = nullptr;
    QPushButton *m_retry = nullptr;
};

} // namespace fq
