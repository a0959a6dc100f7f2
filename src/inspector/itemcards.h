#pragma once

// The simple cards of the item stack: a labelled read-only name (folders and lists; tracks,
// routes and trips until their own panels take over), the elevation chart of a line, and the
// card over several selected tracks.

#include "widgets/cardframe.h"
#include "inspector/inspectorenvironment.h"
#include "library/changeset.h"

#include <functional>

class QLabel;

namespace fq {

class ElevationChart;

// "Folder" over the folder's name, kept current while the card shows.
class NameCard : public CardFrame
{
    Q_OBJECT
public:
    NameCard(const QString &label, ObjectId id, std::function<QString()> name, ModelContext *context,
             QWidget *parent = nullptr);
    QString label() const;
    QString name() const;

private:
    ObjectId m_id;
    std::function<QString()> m_nameOf;
    QLabel *m_label;
    QLabel *m_name;
};

// A track's or route's name with its elevation profile under it (the chart only when the line
// has at least one height). Recomputed when the model changes.
class LineSummaryCard : public QWidget
{
    Q_OBJECT
public:
    LineSummaryCard(const QString &label, ObjectId id, ModelContext *context, QWidget *parent = nullptr);
    ElevationChart *chart() const { return m_chart; }

private:
    void refresh();

    ObjectId m_id;
    ModelContext *m_context;
    NameCard *m_card;
    ElevationChart *m_chart;
};

} // namespace fq
