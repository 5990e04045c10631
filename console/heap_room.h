#pragma once
// Under a tiny address-space limit the heap may have no room at all, and
// not every library checks what it allocates: such calls are made only
// where there is room.
#include <cstddef>

namespace tavlo::console {

// Whether the heap can give `bytes` now. What it takes to find out is given
// back at once.
bool HeapHasRoom(std::size_t bytes);

}  // namespace tavlo::console
