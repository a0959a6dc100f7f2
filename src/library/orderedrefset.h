#pragma once

#include <QHash>
#include <QList>

namespace fq {

// An insertion-ordered set of pointers with constant-time insert, remove and lookup. Lists can hold
// a hundred thousand waypoints, and deleting them one by one must not cost a shift of the whole
// member list each time: removal leaves a hole that the next read compacts away.
template <class T> class OrderedRefSet
{
public:
    bool insert(T *value)
    {
        if (m_index.contains(value))
            return false;
        m_index.insert(value, m_items.size());
        m_items.append(value);
        return true;
    }

    bool remove(T *value)
    {
        const auto it = m_index.constFind(value);
        if (it == m_index.cend())
            return false;
        m_items[*it] = nullptr;
        m_index.erase(it);
        ++m_holes;
        return true;
    }

    bool contains(T *value) const { return m_index.contains(value); }
    qsizetype size() const { return m_index.size(); }
    bool isEmpty() const { return m_index.isEmpty(); }
    void reserve(qsizetype size)
    {
        m_items.reserve(size);
        m_index.reserve(size);
    }

    // The members in insertion order.
    const QList<T *> &items() const
    {
        if (m_holes > 0)
            compact();
        return m_items;
    }

private:
    void compact() const
    {
        qsizetype out = 0;
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (T *value = m_items[i]) {
                m_items[out] = value;
                m_index[value] = out;
                ++out;
            }
        }
        m_items.resize(out);
        m_holes = 0;
    }

    mutable QList<T *> m_items;
    mutable QHash<T *, qsizetype> m_index;
    mutable qsizetype m_holes = 0;
};

} // namespace fq
