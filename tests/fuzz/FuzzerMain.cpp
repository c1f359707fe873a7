// The libFuzzer entry of one target; the build names the target's function in TABRIX_FUZZ_TARGET.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TabrixFuzz::TABRIX_FUZZ_TARGET(data, size);
    return 0;
}
