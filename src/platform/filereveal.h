#pragma once

// Showing a file or folder to the user in the desktop's file manager ("Show in Files").

#include <QString>

namespace fq {

// Asks the file manager to show `path` selected in its folder (the freedesktop FileManager1
// ShowItems call on the session bus); where no file manager answers there, opens the folder that
// holds it with the desktop's default handler. Returns at once; failures are only logged.
void revealInFileManager(const QString &path);

} // namespace fq
