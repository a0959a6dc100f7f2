#pragma once

// Help > Keyboard Shortcuts and Tips: the catalogue of shortcuts and tips, searchable, in a sheet
// over the main window. Every opening starts with an empty search.

#include "diagnostics/shortcutcatalog.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;

namespace fq {

// The footer's help page: the setting "helpSiteURL" (the project's site by default) + "/help",
// without its scheme.
QString shortcutsHelpAddress();

class ShortcutsSheet : public QDialog
{
    Q_OBJECT
public:
    explicit ShortcutsSheet(ShortcutCatalog catalog, QWidget *parent = nullptr);

    QString query() const;
    void setQuery(const QString &query);
    // The sections on screen (for tests): the filtered result of the current query.
    const QList<ShortcutCatalog::Section> &shownSections() const { return m_shown; }

private:
    void rebuild();

    ShortcutCatalog m_catalog;
    QLineEdit *m_search = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QLabel *m_noMatch = nullptr;
    QList<ShortcutCatalog::Section> m_shown;
};

// One entry: the key cap, then the action, the explanation and the BaseCamp note.
class ShortcutRow : public QWidget
{
    Q_OBJECT
public:
    ShortcutRow(const ShortcutCatalog::Item &item, QWidget *parent = nullptr);
};

} // namespace fq
