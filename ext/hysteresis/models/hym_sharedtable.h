// hym_sharedtable.h -- immutable objects made once per key and shared by
// every holder of an equal key while one of them lives: the constants of a
// model's parameters, for its clones and for equal models (one per element
// of a field solver).
#ifndef HYM_SHAREDTABLE_H
#define HYM_SHAREDTABLE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>

// A double's bits, for keys that tell -0 from 0 and keep NaN in order.
inline std::uint64_t Hym_Bits(double x)
{
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

template <class Key, class T>
class hym_SharedTable {
public:
    // The object of key, made by make() when no holder has it. Safe from any
    // thread: the objects are const, and the table is guarded.
    template <class Make>
    std::shared_ptr<const T> Get(const Key& key, Make&& make)
    {
        std::lock_guard<std::mutex> hold(lock);
        std::weak_ptr<const T>& entry = made[key];
        std::shared_ptr<const T> object = entry.lock();
        if (object) {
            return object;
        }
        object = make();
        entry = object;
        // Expired entries go when the table has doubled since the last sweep.
        if (made.size() >= 2 * swept) {
            for (auto it = made.begin(); it != made.end();) {
                it = it->second.expired() ? made.erase(it) : std::next(it);
            }
            swept = std::max<std::size_t>(made.size(), 16);
        }
        return object;
    }

private:
    std::mutex lock;
    std::map<Key, std::weak_ptr<const T>> made;
    std::size_t swept = 16;
};

#endif
