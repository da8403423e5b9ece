// A small seeded generator for the simulated desktop's fault schedule and
// for tests that draw stories from a seed. Plain value; any thread may use
// its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace sim {

// splitmix64: small, fast, and the same on every platform and library (the
// standard distributions are not), so that a seed replays the same run
// everywhere.
struct Random {
    std::uint64_t state = 0;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }  // [0, 1)
    double between(double lo, double hi) { return lo + (hi - lo) * unit(); }
    int below(int n) { return static_cast<int>(unit() * n); }
    // An index into a container of `n` items.
    std::size_t index(std::size_t n) { return static_cast<std::size_t>(unit() * static_cast<double>(n)); }
    template <class T, std::size_t N>
    T pick(const T (&items)[N]) {
        return items[below(static_cast<int>(N))];
    }
};

}  // namespace sim
