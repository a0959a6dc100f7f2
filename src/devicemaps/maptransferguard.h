#pragma once

// Holds off quitting while a map is being copied to a device. The device-map code installs the
// question it asks ("Keep Copying" / "Quit Anyway"); with no copy running the answer is to quit.

#include <functional>

namespace fq {

class MapTransferGuard
{
public:
    enum class QuitReply { terminateNow, cancel, terminateLater };

    static MapTransferGuard &shared()
    {
        static MapTransferGuard guard;
        return guard;
    }

    // `replyLater` is called once the copies have stopped after a terminateLater answer.
    std::function<QuitReply(std::function<void()> replyLater)> confirmQuitHandler;

    QuitReply confirmQuit(std::function<void()> replyLater)
    {
        if (!confirmQuitHandler)
            return QuitReply::terminateNow;
        return confirmQuitHandler(std::move(replyLater));
    }
};

} // namespace fq
