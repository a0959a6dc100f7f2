/*
 * Builds read-only cards that read the library through callbacks and ids rather than holding model
 * pointers. The line card hands its name lookup to an inner name card and feeds the chart itself.
 * Both cards listen to the context's change signal and reread only when their own id is among the
 * updated ones.
 */
#include "inspector/itemcards.h"

#include "widgets/appcolors.h"
#include "inspector/elevationchart.h"
#include "library/modelcontext.h"
#include "library/route.h"
#include "library/routepath.h"
#include "library/track.h"
#include "library/trackpointcache.h"

#include <QLabel>
#include <QVBoxLayout>

namespace fq {

NameCard::NameCard(const QString &label, ObjectId id, std::function<QString()> name, ModelContext *context,
                   QWidget *parent)
    : CardFrame(parent), m_id(id), m_nameOf(std::move(name)), m_label(new QLabel(label, this)),
      m_name(new QLabel(this))
{
    setObjectName(QStringLiteral("nameCard"));
    contentLayout()->setSpacing(2);
    m_label->setFont(AppFonts::caption());
    AppColors::keepColours(m_label, {QPalette::WindowText}, [](bool dark) { return AppColors::muted(dark); });
    m_name->setFont(AppFonts::headline());
    // QLabel guesses the format by default, so a name such as "<b>A</b>" would otherwise show as
    // markup.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    // The callback runs here and again on later updates, so whatever it captures must outlive this
    // constructor.
    m_name->setText(m_nameOf());
    contentLayout()->addWidget(m_label);
    contentLayout()->addWidget(m_name);
    if (context) {
        connect(context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            if (changes.updated.contains(m_id))
                m_name->setText(m_nameOf());
        });
    }
}

QString NameCard::label() const
{
    return m_label->text();
}

QString NameCard::name() const
{
    return m_name->text();
}

LineSummaryCard::LineSummaryCard(const QString &label, ObjectId id, ModelContext *context, QWidget *parent)
    : QWidget(parent), m_id(id), m_context(context)
{
    setObjectName(QStringLiteral("lineSummary"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // Captures by value because the inner card keeps the callback. Each call looks the id up
    // again, and an id that is neither a track nor a route gives an empty name.
    auto nameOf = [context, id]() -> QString {
        if (!context)
            return {};
        if (auto *track = context->model<Track>(id))
            return track->name();
        if (auto *route = context->model<Route>(id))
            return route->name();
        return {};
    };
    m_card = new NameCard(label, id, nameOf, context, this);
    column->addWidget(m_card);
    m_chart = new ElevationChart(this);
    column->addWidget(m_chart);
    refresh();
    // The inner card renews the name through its own connection; this one renews only the chart.
    if (context) {
        connect(context, &ModelContext::objectsChanged, this, [this](const ChangeSet &changes) {
            if (changes.updated.contains(m_id))
                refresh();
        });
    }
}

void LineSummaryCard::refresh()
{
    QList<ElevationSample> samples;
    if (m_context) {
        if (auto *track = m_context->model<Track>(m_id))
            samples = elevationSamples(TrackPointCache::lookup(*track).points);
        else if (auto *route = m_context->model<Route>(m_id))
            samples = elevationSamples(pathPoints(*route));
    }
    // With no context, no matching model or no heights the list is empty, which clears old samples
    // and hides the chart.
    m_chart->setSamples(samples);
    m_chart->setVisible(!samples.isEmpty());
}

} // namespace fq
