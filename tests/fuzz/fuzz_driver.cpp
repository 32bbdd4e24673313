// Runs a libFuzzer-style target without libFuzzer: on every file of the seed corpus folders
// given on the command line, then on a fixed number of deterministic inputs made by mutating
// and splicing the seeds and by plain noise. Same inputs on every run.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Defined by the fuzz target linked with this driver. A target reports a broken property by
// aborting, so its return value is not looked at.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// A xorshift generator: the sequence depends on the start state alone, which must not be zero,
// because zero would stay zero.
struct Rng
{
    uint64_t s;
    uint32_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return uint32_t(s >> 11);
    }
    // Gives 0 to n - 1; for n of 0 it returns 0 without advancing the state.
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

// Applies one to eight random edits to a copy of a seed, or to an empty input if there are none.
// Cases that need existing bytes do nothing on empty data, while insertion and noise can grow it
// from nothing.
Bytes mutate(const std::vector<Bytes>& seeds, Rng& rng)
{
    Bytes out = seeds.empty() ? Bytes{} : seeds[rng.below(uint32_t(seeds.size()))];
    const int steps = 1 + int(rng.below(8));
    for (int i = 0; i < steps; ++i) {
        switch (rng.below(6)) {
        case 0: // flip a byte
            // XOR with 1 to 255 is sure to change the byte; 0 would leave it as it was.
            if (!out.empty())
                out[rng.below(uint32_t(out.size()))] ^= uint8_t(1 + rng.below(255));
            break;
        case 1: // insert an interesting byte
            {
                // Among these are the bytes that open a device package (AA 55 01), a "$" sentence
                // and a TSS1 record, and the line ends.
                static const uint8_t interesting[] = {0xAA, 0x55, 0x01, 0x00, '$', ':', '\r', '\n', 0xFF};
                out.insert(out.begin() + rng.below(uint32_t(out.size() + 1)),
                           interesting[rng.below(sizeof interesting)]);
            }
            break;
        case 2: // delete a range
            if (!out.empty()) {
                const size_t at = rng.below(uint32_t(out.size()));
                // The range is cut at the end of the data: at 8 of 10 bytes, a drawn length of 16
                // becomes 2.
                const size_t n = std::min<size_t>(out.size() - at, 1 + rng.below(16));
                out.erase(out.begin() + long(at), out.begin() + long(at + n));
            }
            break;
        case 3: // splice in part of another seed
            if (!seeds.empty()) {
                const Bytes& other = seeds[rng.below(uint32_t(seeds.size()))];
                if (!other.empty()) {
                    const size_t at = rng.below(uint32_t(other.size()));
                    const size_t n = std::min<size_t>(other.size() - at, 1 + rng.below(200));
                    out.insert(out.begin() + rng.below(uint32_t(out.size() + 1)), other.begin() + long(at),
                               other.begin() + long(at + n));
                }
            }
            break;
        case 4: // append noise
            for (uint32_t k = 0, n = 1 + rng.below(32); k < n; ++k)
                out.push_back(uint8_t(rng.next()));
            break;
        default: // duplicate the input (streams repeat)
            // The limit stops repeated doubling: 19999 bytes may still become 39998, which is not
            // doubled again.
            if (out.size() < 20000) {
                // Inserting a vector's own range into itself is not allowed, since growth
                // invalidates the iterators, hence the copy.
                const Bytes copy = out;
                out.insert(out.end(), copy.begin(), copy.end());
            }
            break;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<Bytes> seeds;
    int iterations = 10000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--iterations=", 0) == 0) {
            // 13 is the length of "--iterations=". Text that is not a number gives 0, so only the
            // seeds and the empty input run.
            iterations = std::atoi(arg.c_str() + 13);
            continue;
        }
        std::error_code ec;
        // With `ec`, a folder that cannot be opened gives an empty range instead of an exception,
        // and the check after the loop ends the run before any input is tried.
        for (const auto& entry : std::filesystem::directory_iterator(arg, ec)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (ec) {
            std::fprintf(stderr, "cannot read corpus folder %s\n", arg.c_str());
            return 2;
        }
    }
    // Unchanged seeds go first, then the empty input with a null pointer, which a target must
    // accept.
    for (const Bytes& seed : seeds)
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    LLVMFuzzerTestOneInput(nullptr, 0);

    Rng rng{0x5EEDC0DEull};
    for (int i = 0; i < iterations; ++i) {
        Bytes input;
        // Inputs 4, 9, 14 and so on are plain noise of 0 to 599 bytes: 2000 of the default 10000.
        if (i % 5 == 4) {
            input.resize(rng.below(600));
            for (uint8_t& b : input)
                b = uint8_t(rng.next());
        } else {
            input = mutate(seeds, rng);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds and %d generated inputs passed\n", seeds.size(), iterations);
    return 0;
}
