#pragma once

#include <QString>

namespace fq {

// Why the library store could not be opened, copied, backed up or saved. `message` is a sentence
// for the user.
struct LibraryStoreError
{
    enum class Code {
        none,
        folderNotCreated, // the library folder could not be made
        alreadyInUse,     // another Fernquarry holds the library
        lockFailed,       // the lock file cannot be opened or locked (not because someone holds it)
        copyFailed,       // copying store files (legacy copy, backup)
        openFailed,       // the store engine could not open or read the store
        diskFull,         // the same, because the disk that holds the store is full
        unknownSchema,    // the store is not a library, or of another schema version
        damaged,          // the store failed the store engine's check
        readOnly,         // the store cannot be written to; it is shown but never changed
        saveFailed,
    };

    Code code = Code::none;
    QString message;

    bool isError() const { return code != Code::none; }
};

// Sets *error when error is not null; convenient for out-parameters.
inline void reportError(LibraryStoreError *error, LibraryStoreError::Code code, const QString &message)
{
    if (error)
        *error = {code, message};
}

} // namespace fq
