#pragma once

// Running blocking work in an MTP session: the device's kept session when there is one, else a
// session opened for this work alone and closed afterwards, whatever happened.

#include "mtp/mtpinterface.h"
#include "mtp/persistentmtpsessions.h"

namespace fq {

template <typename Body>
auto withOneShotMTPSession(const USBGarminCandidate &candidate, const MTPPipeOpener &opener, double timeout,
                           Body &&body) -> std::invoke_result_t<Body, MTPSession &>
{
    const std::optional<USBInterfaceSummary> interface = mtpInterface(candidate);
    if (!interface)
        throw MTPError::noMTPInterface();
    MTPSession session(openMTPPipe(opener, *interface), timeout);
    try {
        session.openSession();
    } catch (...) {
        session.close();
        throw;
    }
    session.clearTrace();
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body, MTPSession &>>) {
            body(session);
            session.close();
        } else {
            auto result = body(session);
            session.close();
            return result;
        }
    } catch (...) {
        session.close();
        throw;
    }
}

template <typename Body>
auto withMTPSession(PersistentMTPSession *kept, const USBGarminCandidate &candidate,
                    const MTPPipeOpener &opener, double timeout, Body &&body)
    -> std::invoke_result_t<Body, MTPSession &>
{
    if (kept)
        return kept->withSession(timeout, body);
    return withOneShotMTPSession(candidate, opener, timeout, body);
}

} // namespace fq
