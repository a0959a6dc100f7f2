#pragma once

// The sheets that end an import from the sidebar ("Import complete" with the counts, and the
// BaseCamp folder report with what was skipped) and the placeholder of an empty library, whose
// "Import GPX…" opens the file picker. Each sheet's "Done" is its default button (Return).

#include "import/basecampimporter.h"
#include "sidebar/sidebarimport.h"

#include <QDialog>
#include <QWidget>

namespace fq {

class ImportReportView : public QDialog
{
    Q_OBJECT
public:
    ImportReportView(const ImportReport &report, QWidget *parent = nullptr);
};

class BaseCampReportView : public QDialog
{
    Q_OBJECT
public:
    BaseCampReportView(const BaseCampImportResult &report, QWidget *parent = nullptr);
};

class EmptyLibraryView : public QWidget
{
    Q_OBJECT
public:
    explicit EmptyLibraryView(QWidget *parent = nullptr);
};

} // namespace fq
