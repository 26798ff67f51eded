#pragma once
// Money figures (prices, balances, totals) are int32 fields, as in the files
// and on the wire. A sum or product of them is worked out wide, so that a
// damaged catalogue or a peer's figure cannot wrap it, and clamped to the
// field where it is kept or shown; a comparison is made on the wide figure.
#include <cstdint>
#include <limits>

inline int32_t ClampMoney(int64_t value)
{
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}
