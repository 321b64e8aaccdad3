// sheet-dump WORKBOOK [SHEET]: the sheet names, then every cell of the used range of the named
// sheet (the first one by default), or the reason the workbook can't be read.

#include <cstdio>

#include "lib/sheets/workbook.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: sheet-dump WORKBOOK [SHEET]\n");
        return 2;
    }
    auto workbook = sheets::open_workbook(argv[1]);
    if (!workbook) {
        std::fprintf(stderr, "%s\n", workbook.error().message.c_str());
        return 1;
    }
    std::string names;
    for (const auto& name : (*workbook)->sheet_names()) names += (names.empty() ? "" : ", ") + name;
    std::printf("sheets %s\n", names.c_str());
    std::size_t sheet = 0;
    if (argc == 3) {
        const auto found = sheets::find_sheet(**workbook, argv[2]);
        if (!found) {
            std::fprintf(stderr, "no sheet `%s`\n", argv[2]);
            return 1;
        }
        sheet = *found;
    }
    auto range = (*workbook)->read_range(sheet);
    if (!range) {
        std::fprintf(stderr, "%s\n", range.error().message.c_str());
        return 1;
    }
    std::fputs(sheets::describe(*range).c_str(), stdout);
    return 0;
}
