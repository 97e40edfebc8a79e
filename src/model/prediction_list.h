// prediction_list - the three ranked predictions for the next byte.
#pragma once

#include <cstdint>

namespace tovix {

// Byte values held in 32-bit fields; all 0 at the start of a run. Nothing keeps the three
// distinct, so the order of the tests in promote decides what equal entries do: with first =
// third = x and second = y, offering x leaves x, x, y.
struct PredictionList {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t third = 0;

    void promote(std::uint32_t symbol) {
        if (symbol == second) {
            second = first;
            first = symbol;
        } else if (symbol == third) {
            third = second;
            second = first;
            first = symbol;
        } else if (symbol != first) {
            third = second;
            second = first;
            first = symbol;
        }
    }
};

inline bool predictions_distinct(const PredictionList& list) {
    return list.first != list.second && list.second != list.third && list.first != list.third;
}

}  // namespace tovix
