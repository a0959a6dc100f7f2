#pragma once

// The red banner across the top of the main window while the library could not be opened and
// the window works on an in-memory library: nothing done now will be saved. It has no actions and
// cannot be dismissed; resting the pointer on it shows why the store failed to open. The message
// wraps onto as many lines as the window's width needs and is never cut.

#include <QColor>
#include <QWidget>

namespace fq {

class UnsavedLibraryBanner : public QWidget
{
    Q_OBJECT
public:
    // details: the description of the error that kept the store from opening.
    explicit UnsavedLibraryBanner(const QString &details, QWidget *parent = nullptr);
    QString message() const;
    // The banner's red.
    static QColor background();
};

} // namespace fq
