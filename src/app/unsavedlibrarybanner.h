#pragma once

// The red banner across the top of the main window while the library could not be opened and
// the window works on an in-memory library: nothing done now will be saved. It cannot be
// dismissed; resting the pointer on it shows why the store failed to open.

#include <QWidget>

namespace fq {

class UnsavedLibraryBanner : public QWidget
{
    Q_OBJECT
public:
    explicit UnsavedLibraryBanner(const QString &details, QWidget *parent = nullptr);
    QString message() const;
};

} // namespace fq
