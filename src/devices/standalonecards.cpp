/*
 * Works out in the background which cards belong to no single device and announces a change of
 * that answer. An update compares its input with the last one, raises the generation and starts a
 * run, and the worker's answer comes back to the finder through a coroutine. The finder's members
 * are not touched on the worker, which gets copies of all it needs.
 */
#include "devices/standalonecards.h"

#include "devices/usbtrace.h"

#include <QCoroFuture>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace fq {

StandaloneCardFinder::StandaloneCardFinder(KeyLookup lookup, QObject *parent)
    : QObject(parent), m_lookup(std::move(lookup))
{
    if (!m_lookup)
        m_lookup = [](const QString &root) { return USBTraceReader().usbKeyForVolume(root); };
}

// Uses nothing but its arguments, so it can run on a worker; the lookup is called there once for
// each device and card.
QStringList StandaloneCardFinder::findStandalone(const QList<QPair<QUuid, QString>> &devices,
                                                 const QStringList &cards, const KeyLookup &lookup)
{
    QList<SDCardAssociation::Device> owners;
    owners.reserve(devices.size());
    for (const auto &[id, mountPath] : devices)
        owners.append({id, lookup(mountPath)});
    QStringList kept;
    for (const QString &card : cards) {
        const SDCardOwner owner = SDCardAssociation::owner({card, lookup(card)}, owners);
        if (owner.kind != SDCardOwner::Kind::device)
            kept.append(card);
    }
    return kept;
}

void StandaloneCardFinder::update(const QList<GarminDevice> &devices, const QStringList &cards)
{
    QStringList key = cards;
    QList<QPair<QUuid, QString>> owners;
    for (const GarminDevice &device : devices) {
        key.append(device.id.toString(QUuid::WithoutBraces));
        owners.append({device.id, device.mountPath});
    }
    // The started flag lets the very first update through even when it has no cards or devices,
    // where the new key would equal the empty initial one.
    if (m_started && key == m_key)
        return;
    m_started = true;
    m_key = key;
    run(owners, cards, ++m_generation);
}

void StandaloneCardFinder::run(QList<QPair<QUuid, QString>> devices, QStringList cards, quint64 generation)
{
    // Without cards there is nothing to look up: no worker, and the answer is known at once.
    if (cards.isEmpty()) {
        // This run has also taken a new generation, so an older worker that ends later can't bring
        // the removed cards back.
        if (!m_standalone.isEmpty()) {
            m_standalone.clear();
            Q_EMIT standaloneChanged();
        }
        Q_EMIT runFinished(generation);
        return;
    }
    // Everything is passed as a parameter because the coroutine keeps its parameters while it
    // waits, whereas captures would die with the temporary lambda. The QPointer tells whether the
    // finder was destroyed in the meantime.
    [](QPointer<StandaloneCardFinder> self, QList<QPair<QUuid, QString>> devices, QStringList cards,
       KeyLookup lookup, quint64 generation) -> QCoro::Task<void> {
        QFuture<QStringList> future = QtConcurrent::run([devices, cards, lookup] {
            return StandaloneCardFinder::findStandalone(devices, cards, lookup);
        });
        const QStringList kept = co_await future;
        if (!self)
            co_return;
        // A newer run started meanwhile: its answer is the one that counts.
        if (generation == self->m_generation && kept != self->m_standalone) {
            self->m_standalone = kept;
            Q_EMIT self->standaloneChanged();
        }
        Q_EMIT self->runFinished(generation);
    }(this, std::move(devices), std::move(cards), m_lookup, generation);
}

} // namespace fq
