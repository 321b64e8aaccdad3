// Prints an Arrow IPC stream or file as JSON (the schema with its type texts, the metadata, the
// batches' row counts, then the rows), or the reason a bad input can't be read. Reads standard
// input when no path is given.

#include "lib/arrow/dump.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc > 2) {
        std::cerr << "usage: arrow-dump [FILE]\n";
        return 2;
    }
    std::ios::sync_with_stdio(false);
    std::vector<char> bytes;
    if (argc == 2) {
        std::ifstream in(argv[1], std::ios::binary);
        if (!in) {
            std::cerr << "error: can't open " << argv[1] << "\n";
            return 1;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    } else {
        bytes.assign(std::istreambuf_iterator<char>(std::cin), {});
    }
    auto dumped =
        arrow::dump_ipc(std::cout, {reinterpret_cast<const std::byte*>(bytes.data()), bytes.size()});
    if (!dumped) {
        std::cerr << "error: " << dumped.error().message << "\n";
        return 1;
    }
    std::cout << "\n";
    if (!std::cout.flush()) {
        std::cerr << "error: the dump could not be written\n";
        return 1;
    }
    return 0;
}
