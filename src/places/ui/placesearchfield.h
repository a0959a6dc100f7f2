#pragma once

// The search box over the top-left corner of a window's map. The user types a place, an address
// or a coordinate; suggestions drop down under the box (the recent searches while it is empty),
// Up and Down move the highlight, Return or a click chooses, Escape empties the box and leaves
// it. A choice pins the place on the window's AppState and asks the map to zoom there. "Find…"
// (Ctrl+F) puts the focus into the box through AppState::focusPlaceSearch.

#include "state/appstate.h"
#include "places/placesearchmodel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPropertyAnimation;
class QToolButton;
class QVBoxLayout;

namespace fq {

class BusySpinner;
class GlassPanel;
class PlaceSuggestionRow;

class PlaceSearchField : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int fieldWidth READ fieldWidth WRITE setFieldWidth)
public:
    static constexpr int narrowWidth = 300;
    static constexpr int wideWidth = 380;

    // model: taken over; the field makes its own (on the Photon completer) when null.
    explicit PlaceSearchField(AppState &state, PlaceSearchModel *model = nullptr, QWidget *parent = nullptr);

    PlaceSearchModel &model() const { return *m_model; }
    bool isFieldFocused() const { return m_focused; }
    bool isNotFound() const { return m_notFound; }
    int fieldWidth() const { return width(); }
    // The width the field asks for (it takes less where the map is narrower).
    void setFieldWidth(int width);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    static constexpr int minimumFieldWidth = 200;
    // The width the field is moving to (380 while focused, else 300).
    int targetWidth() const { return m_focused ? wideWidth : narrowWidth; }

    QLineEdit *lineEdit() const { return m_edit; }
    // Turns in the magnifying glass's place while a search runs: the completer's, or the look-up
    // of a chosen suggestion.
    BusySpinner *busyIndicator() const { return m_busy; }
    bool isBusy() const;
    QToolButton *clearButton() const { return m_clear; }
    QLabel *shortcutHint() const { return m_hint; }
    GlassPanel *suggestionPanel() const { return m_list; }
    QWidget *recentsHeader() const { return m_header; }
    QToolButton *clearRecentsButton() const { return m_clearRecents; }
    // The reason a search found nothing, shown in the list in place of suggestions.
    QLabel *failureLabel() const { return m_failureLabel; }
    GlassPanel *notFoundPanel() const { return m_notFoundPanel; }
    QList<PlaceSuggestionRow *> rows() const { return m_rows; }
    const std::optional<QString> &hoveredID() const { return m_hoveredID; }

    // The actions of the keys and buttons.
    void submit();
    void cancel();
    void clearRecents();
    void choose(const PlaceSearchModel::Suggestion &suggestion);
    void hoverChanged(const QString &id, bool entered);
    void updateSearchRegion();
    // The symbol of a kind ("building.2", "map", "mountain.2", …).
    static QString kindSymbol(PlaceSearchModel::Kind kind);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend QCoro::Task<void> choosePlaceOf(QPointer<PlaceSearchField> field, PlaceSearchModel::Suggestion suggestion);
    void setFocused(bool focused);
    void setNotFound(bool notFound);
    void rebuildRows();
    void refresh();
    void refreshHighlight();
    void editedText(const QString &text);

    QPointer<AppState> m_state;
    PlaceSearchModel *m_model;
    bool m_focused = false;
    bool m_notFound = false;
    int m_fieldWidth = narrowWidth;
    std::optional<QString> m_hoveredID;

    GlassPanel *m_box;
    QLabel *m_glass;
    BusySpinner *m_busy;
    int m_resolving = 0; // chosen suggestions still being looked up
    QLineEdit *m_edit;
    QToolButton *m_clear;
    QLabel *m_hint;
    GlassPanel *m_list;
    QVBoxLayout *m_listLayout;
    QWidget *m_header;
    QToolButton *m_clearRecents;
    QLabel *m_failureLabel;
    QList<PlaceSuggestionRow *> m_rows;
    GlassPanel *m_notFoundPanel;
    QPropertyAnimation *m_widthAnimation;
};

// One row of the suggestion list: the kind's symbol, the title with the typed words in bold,
// the subtitle, and for a hovered recent search a remove button.
class PlaceSuggestionRow : public QWidget
{
    Q_OBJECT
public:
    PlaceSuggestionRow(PlaceSearchField &field, const PlaceSearchModel::Suggestion &suggestion, QWidget *parent);

    const PlaceSearchModel::Suggestion &suggestion() const { return m_suggestion; }
    bool isActive() const { return m_active; }
    void setActive(bool active);
    void setSecondaryOpacity(double opacity);
    QToolButton *removeButton() const { return m_remove; }
    // The context menu's items ("Remove from Recents" for a recent search, else none).
    QStringList contextMenuItems() const;
    void removeFromRecents();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointer<PlaceSearchField> m_field;
    PlaceSearchModel::Suggestion m_suggestion;
    bool m_active = false;
    double m_secondaryOpacity = 0.55;
    QToolButton *m_remove = nullptr;
};

} // namespace fq
