// The kiv program. The command tree comes with the command-line front end; until then the
// program answers `--version` and names what it cannot do yet.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
        std::printf("kiv %s\n", KIV_VERSION);
        return 0;
    }
    std::fprintf(stderr, "error: the command line of kiv isn't built yet; only `kiv --version` works\n");
    return 1;
}
