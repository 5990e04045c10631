#include "console/heap_room.h"

#include <cstdlib>

namespace tavlo::console {

bool HeapHasRoom(std::size_t bytes) {
  // Volatile: an allocation that is freed unused may be left out altogether.
  void* volatile trial = std::malloc(bytes);
  if (trial == nullptr) return false;
  std::free(trial);
  return true;
}

}  // namespace tavlo::console
