#pragma once

#include <QtGlobal>

#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>

// Fixed-capacity map from a key to an owned value that forgets the entry used
// longest ago when it is full. Value is a pointer type; the cache deletes every
// value that leaves it. Every operation holds the cache's own mutex, because
// even a lookup reorders the entries. A pointer handed out by get() stays valid
// only while the caller keeps put() and erase() from running.
template <typename Key, typename Value>
class KaLruCache
{
public:
    explicit KaLruCache(quint64 capacity)
        : m_capacity(capacity < 1 ? 1 : capacity)
    {
    }

    ~KaLruCache()
    {
        for (auto& entry : m_entries)
            delete entry.second;
    }

    KaLruCache(const KaLruCache&) = delete;
    KaLruCache& operator=(const KaLruCache&) = delete;

    void put(const Key& key, Value value)
    {
        Value dropped = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_index.find(key);
            if (found == m_index.end()) {
                if (m_entries.size() >= m_capacity) {
                    auto& last = m_entries.back();
                    dropped = last.second;
                    m_index.erase(last.first);
                    m_entries.pop_back();
                }
                m_entries.emplace_front(key, value);
                m_index.emplace(key, m_entries.begin());
            } else {
                auto it = found->second;
                if (it->second != value)
                    dropped = it->second;
                it->second = value;
                m_entries.splice(m_entries.begin(), m_entries, it);
            }
        }
        delete dropped;
    }

    // The value of the key, made the most recent entry; nullptr when absent.
    Value get(const Key& key)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto found = m_index.find(key);
        if (found == m_index.end())
            return nullptr;
        m_entries.splice(m_entries.begin(), m_entries, found->second);
        return found->second->second;
    }

    void erase(const Key& key)
    {
        Value dropped = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto found = m_index.find(key);
            if (found == m_index.end())
                return;
            dropped = found->second->second;
            m_entries.erase(found->second);
            m_index.erase(found);
        }
        delete dropped;
    }

    quint64 size() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_entries.size();
    }

    quint64 capacity() const { return m_capacity; }

    // Keys from the most to the least recently used.
    std::list<Key> keys() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::list<Key> result;
        for (const auto& entry : m_entries)
            result.push_back(entry.first);
        return result;
    }

    // Calls f(key, value) for every entry, most recent first, without
    // reordering. The caller must keep other threads from changing the values.
    template <typename F>
    void forEach(F f)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& entry : m_entries)
            f(entry.first, entry.second);
    }

private:
    using Entries = std::list<std::pair<Key, Value>>;
    quint64 m_capacity;
    Entries m_entries;
    std::unordered_map<Key, typename Entries::iterator> m_index;
    mutable std::mutex m_mutex;
};
