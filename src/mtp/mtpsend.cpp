/*
 * Sends planned GPX files to an MTP device one after another and works out for each whether it
 * arrived. sendBatch picks free names and awaits sendOneFile, which runs writeFileToDevice as a
 * transfer step; after a timeout it has checkCreatedObject look at the object this send created,
 * and sends again at most once. The steps report through a shared MTPTrace and MTPSendAttempt, and
 * the new handle goes into the attempt before the first byte is sent, since only that object may
 * be checked or deleted later. Results end up in sendChecks and the last send trace. sendOneFile
 * and sendBatch test a QPointer after every co_await, because the watcher may be gone by then.
 */
#include "mtp/mtpsend.h"

#include "devices/devicetransfer.h"
#include "devices/transferverification.h"
#include "formats/gpxparser.h"
#include "mtp/mtpdelete.h"
#include "mtp/mtpreceive.h"
#include "mtp/mtpsessionscope.h"
#include "mtp/usbmtpdevicewatcher.h"
#include "preferences/preferences.h"

#include <QFile>
#include <QPointer>
#include <QScopeGuard>

#include <stdexcept>

namespace fq {

namespace {

QString quotedName(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString sendErrorText(std::exception_ptr error)
{
    return describeMTPFailure(error);
}

// An exception_ptr can only be looked into by throwing it again. The pointer must not be null, as
// rethrowing a null one is undefined.
bool isStall(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MTPStalled &) {
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<MTPError> mtpErrorOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MTPError &e) {
        return e;
    } catch (...) {
        return std::nullopt;
    }
}

QString createdHandleHex(quint32 handle)
{
    return QString::number(handle, 16);
}

QString incompleteObjectNote(const MTPCreatedObject &created)
{
    return QStringLiteral("The device may hold an incomplete ") + quotedName(created.name) +
           QStringLiteral(" in ") + created.folderPath + QStringLiteral(". Please delete it on the device.");
}

// What the check of a half-sent object decides: its notes, the entry when the object is complete,
// whether to send once more, and whether the device may be left with a half file.
struct CheckVerdict
{
    QStringList notes;
    std::optional<MTPFileEntry> entry;
    bool sendAgain = false;
    // Never true together with sendAgain: settleCheck asks for a second try only when the first
    // object was deleted, else the device could end up with two.
    bool unresolved = false;
};

// Turns the outcome of checkCreatedObject into one of three ways on: complete gives an entry and
// ends the send well, deleted asks for one more try, and unresolved stops without a retry. An
// empty outcome, left when the check step itself threw, counts as unresolved.
CheckVerdict settleCheck(const std::optional<MTPPartialOutcome> &checked, const MTPCreatedObject &created)
{
    CheckVerdict verdict;
    QString reason;
    if (!checked) {
        reason = QStringLiteral("the check couldn't start");
        verdict.unresolved = true;
    } else if (const auto *complete = std::get_if<MTPPartialOutcome::Complete>(&checked->value)) {
        verdict.notes << quotedName(created.name) +
                             QStringLiteral(" reads back complete: kept, not sent again.");
        verdict.entry = complete->entry;
    } else if (std::holds_alternative<MTPPartialOutcome::Deleted>(checked->value)) {
        verdict.notes << quotedName(created.name) +
                             QStringLiteral(" was incomplete: deleted that object only. Sending once more.");
        verdict.sendAgain = true;
    } else {
        reason = std::get<MTPPartialOutcome::Unresolved>(checked->value).reason;
        verdict.unresolved = true;
    }
    if (verdict.unresolved) {
        verdict.notes << QStringLiteral("Not retried: ") + quotedName(created.name) +
                             QStringLiteral(" could not be checked or removed (") + reason +
                             QStringLiteral(").");
        verdict.notes << incompleteObjectNote(created);
    }
    return verdict;
}

// The file's bytes in slices, so that the data phase never copies the whole file at once.
MTPSession::Producer sendSlices(const QByteArray &data)
{
    // QByteArray is implicitly shared, so the lambda's copy duplicates no bytes and keeps the data
    // alive as long as the producer is.
    return [data](const MTPSession::Sink &sink) {
        constexpr qint64 slice = 524288;
        // For 1200000 bytes the sink gets 524288, 524288 and 151424; for an empty file it is not
        // called at all.
        for (qint64 at = 0; at < data.size(); at += slice)
            sink(QByteArrayView(data).sliced(at, std::min(slice, data.size() - at)));
    };
}

} // namespace

// A valid stored mode wins. A stored text that names no known mode is passed over like a missing
// one, and then the vendor decides: split for this one vendor ID, automatic for the others.
MTPSendMode mtpSendModeFor(const std::optional<QString> &stored, qint64 vendorID)
{
    if (stored) {
        if (const auto mode = mtpSendModeFromRawValue(*stored))
            return *mode;
    }
    return vendorID == 0x091E ? MTPSendMode::split : MTPSendMode::automatic;
}

// Fetches the whole object, parses it and compares its item counts with the planned ones. Both
// verdicts about the content are thrown as verificationFailed, while errors of the transfer pass
// through as they are; writeFileToDevice relies on that difference.
void readBackInMemory(const PlannedDeviceFile &file, quint32 handle, MTPSession &session)
{
    const QByteArray bytes = session.getObjectBytes(handle);
    const std::optional<GPXDocument> document = GPXParser::parse(bytes);
    if (!document)
        throw MTPError::verificationFailed(
            file.fileName, QStringLiteral("The file could not be read back from the device."));
    if (const auto missing =
            TransferVerification::missingText(file.expected, TransferVerification::counts(*document)))
        throw MTPError::verificationFailed(file.fileName, *missing);
}

// Does one try within one session: find the folder, announce the object, send the bytes, read them
// back, then look the handle up. The entry is the return value and the check goes back through
// attempt. A problem found after the bytes were sent does not throw, it only changes the check.
MTPFileEntry writeFileToDevice(const MTPSession::Progress &progress, const PlannedDeviceFile &file,
                               const MTPDevice &device, const MTPPipeOpener &opener, MTPTrace &trace,
                               PersistentMTPSession *kept, MTPSendAttempt &attempt, bool sendDates,
                               MTPSendMode sendMode)
{
    // Only the last part of the name counts and case does not, so "Garmin/Current.GPX" is refused
    // too, whatever name the caller chose.
    if (file.fileName.section(QLatin1Char('/'), -1).toLower() == QLatin1String("current.gpx"))
        throw MTPError::protocolError(
            QStringLiteral("Fernquarry never changes the device's own Current.gpx."));
    // MTP carries the size in 32 bits and gives the highest value a special meaning, so that value
    // is refused along with larger ones.
    if (file.data.size() >= qint64(0xFFFFFFFFu))
        throw MTPError::protocolError(QStringLiteral("File is too large"));
    const quint32 size = quint32(file.data.size());
    return withMTPSession(kept, device.candidate, opener, 60.0, [&](MTPSession &session) {
        // A kept session may hold lines of earlier work; without this they would be copied into
        // this send's trace.
        session.clearTrace();
        session.setSendMode(sendMode);
        session.setSendDates(sendDates);
        // Runs on success and on an exception alike: the lines reach trace even when the send
        // fails, and a kept session is back to sending no dates before other work uses it.
        const auto restore = qScopeGuard([&] {
            session.setSendDates(false);
            trace.setLines(session.trace());
        });
        const MTPFolderLocation folder =
            findGPXFolder(device.gpxFolder, device.storages, device.gpxStorage, session);
        const quint32 handle =
            session.sendObjectInfo(folder.storageID, folder.handle, file.fileName, size, false);
        // Set before any byte is sent. If the data phase then times out, this is how sendOneFile
        // finds the half-made object; without it, sendOneFile would take it that nothing was
        // created and send again at once.
        attempt.setCreated({folder.storageID, handle, file.fileName, folder.path});
        // A failed delete is swallowed, so the caller gets the error that broke the send and not
        // the one from the clean-up.
        const auto dropCreated = [&] {
            try {
                session.transact(MTPOperation::deleteObject, {handle, 0});
            } catch (...) {
            }
        };
        try {
            session.transactOut(MTPOperation::sendObject, {}, size, progress, sendSlices(file.data));
        } catch (const MTPError &e) {
            // With the device gone no delete can be sent, so the object is left alone.
            if (e.kind() == MTPError::Kind::disconnected)
                throw MTPError::uploadInterrupted(file.fileName);
            // After a timeout it is unknown how much the device took, so the object stays for
            // checkCreatedObject, which reads it before it decides.
            if (e.kind() == MTPError::Kind::timeout) {
                trace.addNote(QStringLiteral("no response to SendObject; nothing deleted"));
                throw;
            }
            // Whole files or none: what the device kept of this one goes.
            dropCreated();
            throw;
        } catch (...) {
            const QString text = describeMTPFailure(std::current_exception());
            dropCreated();
            throw MTPError::protocolError(text);
        }

        // The in-memory read-back. A read that fails means the device has moved the file on (it
        // is kept and shown as sent); bytes that are not GPX, or lack items, are a verdict.
        std::optional<QString> readBackProblem;
        try {
            readBackInMemory(file, handle, session);
            trace.addNote(QStringLiteral("read-back: OK"));
        } catch (const MTPError &e) {
            if (e.kind() == MTPError::Kind::verificationFailed) {
                readBackProblem = e.detail();
                trace.addNote(QStringLiteral("read-back: ") + e.detail());
            } else {
                trace.addNote(QStringLiteral("read-back failed/object moved: ") + e.plainDescription() +
                              QStringLiteral(" (file kept, shown as sent)"));
            }
        } catch (...) {
            trace.addNote(QStringLiteral("read-back failed/object moved: ") +
                          describeMTPFailure(std::current_exception()) +
                          QStringLiteral(" (file kept, shown as sent)"));
        }

        // Only a device that says the handle is gone has taken the file in; any other failure to
        // look leaves the send unconfirmed.
        DeviceSendCheck::Status status;
        try {
            const MTPObjectInfo info = session.getObjectInfo(handle);
            // The size is compared first, so a cut file gives "1000 of 2048 bytes" even when the
            // read-back found missing items too.
            if (info.size != size)
                status = DeviceSendCheck::Status::notConfirmed(
                    QString::number(info.size) + QStringLiteral(" of ") + QString::number(size) +
                    QStringLiteral(" bytes"));
            else if (readBackProblem)
                status = DeviceSendCheck::Status::notConfirmed(*readBackProblem);
            else
                status = DeviceSendCheck::Status::onDevice();
        } catch (const MTPError &e) {
            if (e.kind() == MTPError::Kind::badResponse && e.code() == 0x2009)
                status = DeviceSendCheck::Status::importedByDevice();
            else
                status = DeviceSendCheck::Status::notConfirmed(mtpCouldNotBeCheckedReason());
        } catch (...) {
            status = DeviceSendCheck::Status::notConfirmed(mtpCouldNotBeCheckedReason());
        }
        const DeviceSendCheck check{file.fileName, status, std::nullopt};
        // sendOneFile reads this once the step has ended; a try that throws earlier sets none.
        attempt.setCheck(check);
        trace.addNote(QStringLiteral("send check: ") + check.summary());
        return MTPFileEntry{folder.storageID, handle, file.fileName, size, folder.path, std::nullopt};
    });
}

// Finds out what became of the object a timed-out try created, and removes it when it does not
// read back complete. Failures do not leave as exceptions: they come back as Unresolved with a
// reason, and sendOneFile then does not send again.
MTPPartialOutcome checkCreatedObject(const PlannedDeviceFile &file, const MTPCreatedObject &created,
                                     const MTPDevice &device, const MTPPipeOpener &opener,
                                     PersistentMTPSession *kept)
{
    bool entered = false;
    try {
        return withMTPSession(
            kept, device.candidate, opener, 60.0, [&](MTPSession &session) -> MTPPartialOutcome {
                entered = true;
                MTPObjectInfo info;
                try {
                    info = session.getObjectInfo(created.handle);
                } catch (...) {
                    return {MTPPartialOutcome::Unresolved{QStringLiteral("the device no longer lists it: ") +
                                                          describeMTPFailure(std::current_exception())}};
                }
                // A handle may stand for another object by now. Only one that still has the name
                // this send gave it is read, and possibly deleted, below.
                if (info.filename != created.name)
                    return {MTPPartialOutcome::Unresolved{
                        QStringLiteral("that object now has another name, ") + quotedName(info.filename)}};
                try {
                    // The content decides, not the size. Every failure here, a failed read as well
                    // as missing items, leads on to the delete.
                    readBackInMemory(file, created.handle, session);
                    return {MTPPartialOutcome::Complete{MTPFileEntry{created.storageID, created.handle,
                                                                     created.name, quint32(file.data.size()),
                                                                     created.folderPath, std::nullopt}}};
                } catch (...) {
                }
                try {
                    // Names this one handle, so no other file on the device is touched. When the
                    // delete fails the half file may still be there, and Unresolved keeps a second
                    // copy from being sent.
                    session.transact(MTPOperation::deleteObject, {created.handle, 0});
                } catch (...) {
                    return {MTPPartialOutcome::Unresolved{QStringLiteral("deleting it failed: ") +
                                                          describeMTPFailure(std::current_exception())}};
                }
                return {MTPPartialOutcome::Deleted{}};
            });
    } catch (...) {
        const QString text = describeMTPFailure(std::current_exception());
        if (!entered)
            return {MTPPartialOutcome::Unresolved{QStringLiteral("the device couldn't be opened again: ") +
                                                  text}};
        return {MTPPartialOutcome::Unresolved{QStringLiteral("the device no longer lists it: ") + text}};
    }
}

// The watcher's send operations.

QCoro::Task<MTPFileEntry> USBMTPDeviceWatcher::sendAttemptStep(const PlannedDeviceFile &file,
                                                               const MTPDevice &device,
                                                               std::shared_ptr<MTPTrace> trace,
                                                               std::shared_ptr<PersistentMTPSession> kept,
                                                               std::shared_ptr<MTPSendAttempt> attempt,
                                                               bool sendDates, double deadline)
{
    // Read anew for each try, before the step starts, so the step itself has no need of
    // Preferences.
    const MTPSendMode mode =
        mtpSendModeFor(Preferences::text(QStringLiteral("MTPSendMode")), device.candidate.vendorID);
    // This is no coroutine: it returns the step's task, and the step works on copies and shared
    // pointers, so the reference parameters need not outlive this call.
    return runTransferStep<MTPFileEntry>(
        QStringLiteral("send:") + file.fileName, QStringLiteral("Sending ") + file.fileName, deadline,
        [file, device, open = opener, trace, kept, attempt, sendDates, mode](const Progress &progress) {
            return writeFileToDevice(progress, file, device, open, *trace, kept.get(), *attempt, sendDates,
                                     mode);
        });
}

// Sends one file with at most two tries and returns its entry and check, or throws the failure,
// which is recorded and logged first as long as the watcher still exists. The parameters are taken
// by value because the coroutine's frame must own them across every co_await.
QCoro::Task<std::pair<MTPFileEntry, DeviceSendCheck>>
USBMTPDeviceWatcher::sendOneFile(PlannedDeviceFile file, MTPDevice device, bool readBack)
{
    QPointer<USBMTPDeviceWatcher> self(this);
    auto trace = std::make_shared<MTPTrace>();
    auto attempt = std::make_shared<MTPSendAttempt>();
    QStringList retryLog;
    QStringList readBackLog;
    const qint64 bytes = file.data.size();

    QString header = QStringLiteral("Send of ") + QString::number(bytes) +
                     QStringLiteral(" bytes to folder ") + quotedName(device.gpxFolder);
    // Padded to eight upper-case digits: storage 0x20001 is written as 0x00020001.
    if (device.gpxStorage)
        header += QStringLiteral(" on storage 0x") +
                  QString::number(*device.gpxStorage, 16).toUpper().rightJustified(8, QLatin1Char('0'));

    const bool sendDates = Preferences::boolean(QStringLiteral("MTPSendDates")).value_or(false);
    const bool closeAfter = Preferences::boolean(QStringLiteral("MTPCloseSessionAfterSend")).value_or(false);
    const std::shared_ptr<PersistentMTPSession> kept = keptSessionFor(device.candidate);
    const double deadline = sendDeadline(bytes);

    // Every log line is built from snapshots the main thread takes after each step.
    MTPTrace::Snapshot traceNow;
    const auto appendRetryNote = [&](const QString &text) {
        // traceNow is replaced after the second try, so the first note also saves the first try's
        // lines. Without a timeout there is no note and retryLog stays empty.
        if (retryLog.isEmpty()) {
            for (const QString &line : std::as_const(traceNow.lines))
                retryLog << QStringLiteral("  first try: ") + line;
            for (const QString &line : std::as_const(traceNow.notes))
                retryLog << QStringLiteral("  first try: ") + line;
        }
        retryLog << text;
    };

    std::optional<MTPFileEntry> entry;
    std::exception_ptr failure;
    bool mayHoldIncomplete = false;
    std::optional<MTPCreatedObject> incomplete;

    std::exception_ptr first;
    try {
        auto step = sendAttemptStep(file, device, trace, kept, attempt, sendDates, deadline);
        entry = co_await step;
    } catch (...) {
        // co_await is not allowed inside a handler, so the error is only stored here and dealt
        // with after the block. The later steps do the same.
        first = std::current_exception();
    }
    // The watcher may have been destroyed while the step ran; nothing below may touch its members
    // then.
    if (!self)
        throw MTPError::busyInFernquarry();
    traceNow = trace->snapshot();

    bool sendAgain = false;
    // Kept at function level, never in a condition or a nested block: such variables do not
    // survive a suspension reliably with GCC 12.
    std::optional<MTPCreatedObject> created;
    std::optional<MTPPartialOutcome> checked;
    bool checkRan = false;
    const std::optional<MTPError> firstError = first ? mtpErrorOf(first) : std::nullopt;
    // A timeout leaves it open what the device did, so it is looked into. Every other error is
    // final and becomes the failure without a second try.
    if (first && firstError && firstError->kind() == MTPError::Kind::timeout) {
        appendRetryNote(QStringLiteral("The device stopped responding."));
        created = attempt->created();
        if (created) {
            appendRetryNote(QStringLiteral("This send had created ") + quotedName(created->name) +
                            QStringLiteral(" (object 0x") + createdHandleHex(created->handle) +
                            QStringLiteral("); checking only that object."));
            checkRan = true;
        } else {
            // The try got no handle, so there is nothing to look up or delete.
            appendRetryNote(QStringLiteral("No file was created on the device. Sending once more."));
            sendAgain = true;
        }
    } else if (first) {
        failure = first;
    }
    if (checkRan) {
        try {
            auto check = runTransferStep<MTPPartialOutcome>(
                QStringLiteral("check:") + file.fileName, QStringLiteral("Sending ") + file.fileName,
                deadline, [file, device, open = opener, kept, object = *created](const Progress &) {
                    return checkCreatedObject(file, object, device, open, kept.get());
                });
            // When this throws, checked stays empty, and settleCheck turns that into an unresolved
            // verdict.
            checked = co_await check;
        } catch (...) {
        }
        if (!self)
            throw MTPError::busyInFernquarry();
        const CheckVerdict verdict = settleCheck(checked, *created);
        for (const QString &note : verdict.notes)
            appendRetryNote(note);
        // failure is still empty at this point, so a complete object turns the timed-out try into
        // a success.
        if (verdict.entry)
            entry = verdict.entry;
        sendAgain = verdict.sendAgain;
        if (verdict.unresolved) {
            mayHoldIncomplete = true;
            incomplete = created;
            // The caller gets the timeout of the first try, not the trouble with the check, whose
            // reason is in the notes.
            failure = first;
        }
    }

    if (sendAgain) {
        std::exception_ptr second;
        try {
            auto step = sendAttemptStep(file, device, trace, kept, attempt, sendDates, deadline);
            entry = co_await step;
        } catch (...) {
            second = std::current_exception();
        }
        if (!self)
            throw MTPError::busyInFernquarry();
        traceNow = trace->snapshot();
        if (!second) {
            appendRetryNote(QStringLiteral("Retry: succeeded."));
        } else {
            appendRetryNote(QStringLiteral("Retry: failed (") + sendErrorText(second) + QStringLiteral(")."));
            created = attempt->created();
            if (created) {
                appendRetryNote(incompleteObjectNote(*created));
                mayHoldIncomplete = true;
                incomplete = created;
            }
            failure = second;
        }
    }

    traceNow = trace->snapshot();
    const QString deviceName = mtpDeviceDisplayName(device);
    QStringList log{header};
    log << traceNow.lines << traceNow.notes << retryLog;

    // Has to run before appendLog, so that its line still gets into the log.
    const auto closeKeptSession = [&] {
        if (closeAfter && kept) {
            kept->close();
            log << QStringLiteral("Session closed after this send (MTPCloseSessionAfterSend)");
        }
    };
    // Adds to the trace instead of replacing it, because a batch has already put its header and
    // the earlier files there.
    const auto appendLog = [&] {
        QStringList all = m_lastSendTrace;
        all << log;
        setLastSendTrace(all);
    };

    // At least one of the two is set by now, as each way without an entry has stored a failure.
    // The rethrow at the end depends on it.
    if (!failure && entry) {
        // A try that timed out in SendObject threw before it set a check. If checkCreatedObject
        // then found the object complete, its read-back has already compared the content, so
        // onDevice is the fitting value.
        DeviceSendCheck check = attempt->check().value_or(
            DeviceSendCheck{file.fileName, DeviceSendCheck::Status::onDevice(), std::nullopt});
        if (readBack) {
            auto reading = readBackSentFile(check, *entry, file, device, &readBackLog);
            check = co_await reading;
            if (!self)
                throw MTPError::busyInFernquarry();
        }
        sendChecks->record(check, deviceName, DeviceSendChecks::Path::mtp);
        for (const QString &text : std::as_const(file.leftOut))
            sendChecks->record(
                DeviceSendCheck{file.fileName, DeviceSendCheck::Status::pointsLeftOut(text), std::nullopt},
                deviceName, DeviceSendChecks::Path::mtp);
        log << readBackLog << QStringLiteral("Result: sent") << check.summary();
        closeKeptSession();
        appendLog();
        co_return std::make_pair(*entry, check);
    }

    // A stall keeps this reason even when an incomplete object may be left on the device; the log
    // then names that object.
    const bool stalled = isStall(failure);
    QString reason =
        stalled ? QStringLiteral("the device stopped responding") : QStringLiteral("the send failed");
    // The user hears of a half file the device may hold, not only the log.
    if (mayHoldIncomplete && incomplete && !stalled)
        reason = QStringLiteral("the send failed; delete the incomplete ") + incomplete->name +
                 QStringLiteral(" on the device");
    sendChecks->record(
        DeviceSendCheck{file.fileName, DeviceSendCheck::Status::notConfirmed(reason), std::nullopt},
        deviceName, DeviceSendChecks::Path::mtp);
    if (stalled) {
        int seconds = 0;
        try {
            std::rethrow_exception(failure);
        } catch (const MTPStalled &s) {
            seconds = s.seconds;
        } catch (...) {
        }
        log << QStringLiteral("Timeout: no answer within ") + QString::number(seconds) + QStringLiteral(" s");
    }
    log << QStringLiteral("Result: failed: ") + sendErrorText(failure);
    closeKeptSession();
    appendLog();
    std::rethrow_exception(failure);
}

// Fetches the sent file once more, through a temporary copy on this computer, and replaces the
// check with what the copy shows. A failure of this reading becomes notConfirmed instead of an
// exception, so a file that was sent is not reported as a failed send.
QCoro::Task<DeviceSendCheck> USBMTPDeviceWatcher::readBackSentFile(DeviceSendCheck check, MTPFileEntry entry,
                                                                   PlannedDeviceFile file, MTPDevice device,
                                                                   QStringList *readBackLog)
{
    const QString expectedText =
        DeviceSendPlan::countsText(file.expected.waypoints, file.expected.routes, file.expected.tracks);
    // Only a file still found under its handle is worth reading; other results go back unchanged.
    if (check.status.kind != DeviceSendCheck::Kind::onDevice) {
        *readBackLog << QStringLiteral("Read-back: skipped (") + check.summary() + QStringLiteral(")");
        co_return check;
    }
    QPointer<USBMTPDeviceWatcher> self(this);
    const QString folder = mtpTemporaryFolder(device.candidate.registryID);
    const std::shared_ptr<PersistentMTPSession> kept = keptSessionFor(device.candidate);
    // Set only once the copy is on disk, so the code after the handler knows whether there is one
    // to remove.
    std::optional<QString> copy;
    std::exception_ptr failure;
    try {
        auto step = runTransferStep<QString>(
            QStringLiteral("verify:") + entry.filename, QStringLiteral("Checking ") + entry.filename,
            sendDeadline(file.data.size()),
            [kept, candidate = device.candidate, open = opener, entry, folder](const Progress &) {
                return withMTPSession(kept.get(), candidate, open, 10.0, [&](MTPSession &session) {
                    return receiveFile(session, entry, folder);
                });
            });
        copy = co_await step;
        QFile received(*copy);
        if (!received.open(QIODevice::ReadOnly))
            throw MTPError::protocolError(received.errorString());
        const QByteArray bytes = received.readAll();
        received.close();
        GPXParseError parseError;
        const std::optional<GPXDocument> document = GPXParser::parse(bytes, &parseError);
        if (!document) // the log line quotes the parser's own words
            throw std::runtime_error(parseError.description().toStdString());
        const TransferVerification::Counts counted = TransferVerification::counts(*document);
        const QString countedText =
            DeviceSendPlan::countsText(counted.waypoints, counted.routes, counted.tracks);
        *readBackLog << QStringLiteral("Read-back: ") + countedText + QStringLiteral(" (expected ") +
                            expectedText + QStringLiteral(")");
        removeQuietly(*copy);
        if (const auto missing = TransferVerification::missingText(file.expected, counted))
            co_return DeviceSendCheck{check.fileName, DeviceSendCheck::Status::notConfirmed(*missing),
                                      std::nullopt};
        co_return DeviceSendCheck{check.fileName, DeviceSendCheck::Status::onDevice(), countedText};
    } catch (...) {
        failure = std::current_exception();
    }
    if (copy)
        removeQuietly(*copy);
    *readBackLog << QStringLiteral("Read-back: failed: ") + sendErrorText(failure);
    const QString reason = isStall(failure)
                               ? QStringLiteral("the device stopped responding while it was read back")
                               : QStringLiteral("couldn't read it back to count the items");
    co_return DeviceSendCheck{check.fileName, DeviceSendCheck::Status::notConfirmed(reason), expectedText};
}

// Sends the files one by one and stops at the first failure. The count of running batches is
// raised before the loop and lowered, with a scan requested, on both ways out that still have a
// watcher; a new way out has to do the same.
QCoro::Task<MTPBatchResult> USBMTPDeviceWatcher::sendBatch(QList<PlannedDeviceFile> files, MTPDevice device,
                                                           std::optional<QString> itemsText, bool readBack)
{
    if (!isMTPSendEnabled())
        throw MTPError::writesPaused();
    QPointer<USBMTPDeviceWatcher> self(this);
    const int n = int(files.size());
    QList<MTPFileEntry> existingInFolder;
    // Folder names are compared without case, so files listed under a different spelling of the
    // folder still count as taken.
    for (const MTPFileEntry &e : std::as_const(device.files)) {
        if (e.folderPath.toLower() == device.gpxFolder.toLower())
            existingInFolder << e;
    }
    const QString deviceName = mtpDeviceDisplayName(device);
    const auto now = [] { return batchLogTime(QDateTime::currentDateTime()); };
    setBatchesRunning(m_batchesRunning + 1);

    QStringList start{QStringLiteral("Batch started ") + now() + QStringLiteral(" to ") + deviceName};
    if (itemsText)
        start << QStringLiteral("Items received by the send: ") + *itemsText;
    start << QStringLiteral("Files planned: ") + QString::number(n);
    for (const PlannedDeviceFile &file : std::as_const(files))
        start << QStringLiteral("  ") + file.fileName + QStringLiteral(" (") +
                     QString::number(file.data.size()) + QStringLiteral(" bytes)");
    setLastSendTrace(start);
    const auto append = [this](const QString &line) {
        QStringList all = m_lastSendTrace;
        all << line;
        setLastSendTrace(all);
    };

    MTPBatchResult result;
    for (int k = 1; k <= n; ++k) {
        PlannedDeviceFile planned = files.at(k - 1);
        QString name = nameAvoidingCurrentGPX(planned.fileName, QStringLiteral("file"));
        QSet<QString> taken;
        bool clash = false;
        for (const MTPFileEntry &e : std::as_const(existingInFolder)) {
            taken.insert(e.filename);
            clash = clash || e.filename.compare(name, Qt::CaseInsensitive) == 0;
        }
        if (clash)
            name = DeviceSendPlan::uniqueFileName(name, taken);
        append(QStringLiteral("File %1 of %2: ").arg(k).arg(n) + name + QStringLiteral(", ") +
               QString::number(planned.data.size()) + QStringLiteral(" bytes, started ") + now());
        planned.fileName = name;

        std::exception_ptr failure;
        std::optional<std::pair<MTPFileEntry, DeviceSendCheck>> sentOne;
        try {
            auto sending = sendOneFile(planned, device, readBack);
            sentOne = co_await sending;
        } catch (...) {
            failure = std::current_exception();
        }
        // With the watcher gone there is no count to lower and no log to write.
        if (!self) {
            if (failure)
                std::rethrow_exception(failure);
            co_return result;
        }
        if (!failure) {
            // Sent files join the list, so when two planned files share a name, the second one is
            // seen as a clash and gets a new name.
            existingInFolder << sentOne->first;
            const DeviceSendCheck &check = sentOne->second;
            result.sent << sentOne->first.filename +
                               (check.detail ? QStringLiteral(" (") + *check.detail + QStringLiteral(")")
                                             : QString());
            append(QStringLiteral("File %1 ended ").arg(k) + now() + QStringLiteral(": ") + check.summary());
            continue;
        }

        append(QStringLiteral("File %1 ended ").arg(k) + now() + QStringLiteral(": failed: ") +
               describeMTPFailure(failure));
        // k counts from 1, so it is also the index of the next file: if file 3 of 5 fails, indexes
        // 3 and 4 are recorded as not sent. The failed file has its record from sendOneFile.
        for (int later = k; later < n; ++later)
            sendChecks->record(DeviceSendCheck{files.at(later).fileName,
                                               DeviceSendCheck::Status::notConfirmed(
                                                   QStringLiteral("not sent: the batch stopped")),
                                               std::nullopt},
                               deviceName, DeviceSendChecks::Path::mtp);
        // A stall is thrown as one sentence about the whole batch; other failures go on as they
        // are. The files sent before this one number k - 1.
        std::exception_ptr thrown = failure;
        if (isStall(failure)) {
            const QString sentence = stalledBatchMessage(k - 1, n);
            append(QStringLiteral("Batch stopped ") + now() + QStringLiteral(": ") + sentence);
            thrown = std::make_exception_ptr(MTPBatchError(sentence));
        } else {
            append(QStringLiteral("Batch stopped ") + now() +
                   QStringLiteral(" after %1 of %2 files").arg(k - 1).arg(n));
        }
        setBatchesRunning(m_batchesRunning - 1);
        scheduleScan(0.5);
        std::rethrow_exception(thrown);
    }
    // An empty list also comes here and logs 0 of 0 files sent.
    append(QStringLiteral("Batch ended ") + now() +
           QStringLiteral(": %1 of %2 files sent").arg(result.sent.size()).arg(n));
    setBatchesRunning(m_batchesRunning - 1);
    scheduleScan(0.5);
    co_return result;
}

} // namespace fq
