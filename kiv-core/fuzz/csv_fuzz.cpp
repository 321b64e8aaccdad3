// libFuzzer target: any bytes as a CSV lookup, read into its text table and typed with every
// column type in turn. Bad input must end in a message, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kiv-core/src/lookups/lookup_readers.h"
#include "kiv-core/src/lookups/lookup_typing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    kiv::LookupLimits limits;
    limits.max_cells = 10'000;
    limits.max_text_bytes = 1024;
    auto table = kiv::read_csv_table(text, limits);
    if (!table || table->columns.empty()) return 0;
    for (int type = 0; type <= 4; ++type) {
        std::map<std::string, kiv::LookupColumnType> declared;
        declared[table->columns.front()] = static_cast<kiv::LookupColumnType>(type);
        (void)kiv::type_lookup_table(*table, declared);
    }
    return 0;
}
