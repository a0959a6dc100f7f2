#pragma once

// Process-wide objects that belong to one of the user's folders (the data, state or cache folder
// the XDG variables name when asked): one object per folder, made on first use and kept to the
// end of the run, so a reference handed out never dangles. A run of the application has one
// folder of each kind and so one object; a process that points the folders elsewhere (a test
// program between its tests) gets fresh objects there instead of the state of the first folder.

#include <QMutex>
#include <QString>
#include <map>

namespace fq {

template <typename T>
class PerFolder
{
public:
    // The object of `folder`, made by `make()` (a new T) when there is none yet. `make` runs under
    // this table's lock: it must not ask the same table.
    template <typename Make>
    T &at(const QString &folder, Make &&make)
    {
        QMutexLocker lock(&m_lock);
        T *&slot = m_objects[folder];
        if (!slot)
            slot = make();
        return *slot;
    }

private:
    QMutex m_lock;
    // Never freed: the objects outlive every user, as the process's other shared objects do.
    std::map<QString, T *> m_objects;
};

} // namespace fq
