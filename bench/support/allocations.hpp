#pragma once
// Every heap allocation of the benchmark program, counted, so a benchmark can show that its
// steady state allocates nothing. Linking this replaces the program's operator new and delete;
// only programs that call heapAllocations() pull it in.
#include <cstdint>

namespace citywide::bench {

// Allocations made through operator new since the program started.
uint64_t heapAllocations();

}  // namespace citywide::bench
