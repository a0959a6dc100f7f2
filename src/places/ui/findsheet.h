#pragma once

// The Find sheet: points of interest in the visible map or along the selected route or track, a
// postal address, a street crossing or typed coordinates. Results are listed here and pinned on
// the window's map; Show zooms to one, Add to route inserts it into the selected route. Every
// opening starts afresh; closing leaves the pins of the last search on the map.

#include "places/findsheetmodel.h"

#include <QDialog>
#include <QHash>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace fq {

class AppState;

class FindSheet : public QDialog
{
    Q_OBJECT
public:
    FindSheet(AppState &state, std::shared_ptr<FindService> service, FindMode mode,
              QWidget *parent = nullptr);
    ~FindSheet() override;

    FindSheetModel &model() const { return *m_model; }
    // The mode the sheet was opened with (a request for it while open changes nothing).
    FindMode requestedMode() const { return m_requestedMode; }

private:
    void build();
    QWidget *buildCategoryBox();
    QWidget *buildPOIPage();
    QWidget *buildNearPage();
    QWidget *buildAddressPage();
    QWidget *buildIntersectionPage();
    QWidget *buildCoordinatesPage();
    void refresh();
    void rebuildRows();
    void locate();

    FindSheetModel *m_model = nullptr;
    FindMode m_requestedMode;

    QButtonGroup *m_segments = nullptr;
    QWidget *m_categoryBox = nullptr;
    QHash<int, QPushButton *> m_chips;
    QCheckBox *m_includeEV = nullptr;
    QHash<int, QWidget *> m_pages;
    QPushButton *m_searchVisible = nullptr;
    QLabel *m_radiusLabel = nullptr;
    QToolButton *m_radiusDown = nullptr;
    QToolButton *m_radiusUp = nullptr;
    QPushButton *m_searchAlong = nullptr;
    QLabel *m_selectFirst = nullptr;
    QLineEdit *m_street = nullptr, *m_city = nullptr, *m_postcode = nullptr, *m_country = nullptr;
    QPushButton *m_findAddress = nullptr;
    QLineEdit *m_streetA = nullptr, *m_streetB = nullptr, *m_interCity = nullptr;
    QPushButton *m_findIntersection = nullptr;
    QLineEdit *m_coordText = nullptr;
    QPushButton *m_locate = nullptr;
    QLabel *m_message = nullptr;
    QStackedWidget *m_resultsStack = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QProgressBar *m_busyIndicator = nullptr;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QPushButton *m_clearPins = nullptr;
    bool m_rowsOfferAddToRoute = false;
};

} // namespace fq
