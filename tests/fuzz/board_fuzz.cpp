// The board of watches against a naive recompute, driven by the fuzzer's bytes: every byte is
// one decision of the differential check (which message, where it writes, what it routes).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tests/image/board_differential.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    const std::string fault =
        board_check::Run([&]() -> int { return i < size ? data[i++] : -1; }, 1 << 20);
    if (!fault.empty()) {
        std::fprintf(stderr, "board disagrees with the recompute: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
