#pragma once

// Which memory cards no single connected device owns. A card inside a Garmin shares that device's
// USB key and is shown with it; a card in the computer's own reader, or one that several devices
// could hold, stands alone and gets a row of its own. The keys are read on a worker; each run
// carries a generation, and only the newest run's answer is kept, so a slow run that ends after a
// newer one changes nothing.

#include "devices/garmindevice.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace fq {

class StandaloneCardFinder : public QObject
{
    Q_OBJECT
public:
    // The USB key of a volume; runs on a worker.
    using KeyLookup = std::function<std::optional<QString>(const QString &root)>;

    // Reads the keys from the system when no lookup is given.
    explicit StandaloneCardFinder(KeyLookup lookup = {}, QObject *parent = nullptr);

    // Starts a run when the cards' paths or the devices' identities differ from the last run's.
    void update(const QList<GarminDevice> &devices, const QStringList &cards);

    // The cards that stand alone, in the order of the cards; empty until the first run ends.
    const QStringList &standalone() const { return m_standalone; }
    quint64 generation() const { return m_generation; }

    // The kept cards of one run: those whose owner is not exactly one device.
    static QStringList findStandalone(const QList<QPair<QUuid, QString>> &devices, const QStringList &cards,
                                      const KeyLookup &lookup);

Q_SIGNALS:
    void standaloneChanged();
    // A run ended (applied or not); for tests.
    void runFinished(quint64 generation);

private:
    void run(QList<QPair<QUuid, QString>> devices, QStringList cards, quint64 generation);

    KeyLookup m_lookup;
    QStringList m_key;
    bool m_started = false;
    QStringList m_standalone;
    quint64 m_generation = 0;
};

} // namespace fq
