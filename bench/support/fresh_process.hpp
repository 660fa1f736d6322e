#pragma once
// Runs this same benchmark executable again, in a process of its own, so that
// a measurement starts with nothing that an earlier one left in the heap, the
// page tables or the allocator's caches.

#include <string>
#include <vector>

namespace bench {

// The lines the child printed on its standard output. A child that cannot be
// started, or that does not exit with 0, ends the benchmark with a message.
std::vector<std::string> run_fresh_process(const std::vector<std::string>& arguments);

}  // namespace bench
