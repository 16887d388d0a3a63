// Mutated copies of module files: a random stream that a seed fixes, the
// regions of a module that hold its resources and its version block, and
// the mutations, most of them made inside those regions.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

// splitmix64: the same seed gives the same numbers on every machine.
struct Random {
    uint64_t state;
};
uint64_t randomNext(Random *random);
// A number from 0 below bound; 0 when bound is 0.
uint32_t randomBelow(Random *random, uint32_t bound);

// A run of bytes of a file; size 0 when the file has none.
struct Region {
    size_t offset;
    size_t size;
};

// One module the fuzzer copies, with where its resources lie.
struct SourceModule {
    std::string name;
    std::string bytes;
    Region resources;    // the raw data of the ".rsrc" section
    Region versionBlock; // the block that starts with "VS_VERSION_INFO", inside the resources
};
// Finds the regions from the file's PE headers; a file that is not a PE
// image, or lacks either region, gets a size of 0 for it.
SourceModule sourceModule(const std::string &name, const std::string &bytes);

// The mutated copy number index of the run with this seed: which source it
// copies and every mutation made to it follow from the seed and the index
// alone. One to four mutations: bit flips, runs of one byte value, 16- or
// 32-bit words set to values at the edges of their range, insertions and a
// truncation; four in ten inside the version block, four in ten elsewhere
// in the resources, the rest anywhere in the file.
std::string mutatedFile(const std::vector<SourceModule> &sources, uint64_t seed, uint64_t index);
