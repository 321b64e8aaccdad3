#include "kiv-core/src/project/loader_services.h"

namespace kiv {

const LoaderServices& built_loader_services() {
    static const LoaderServices services;
    return services;
}

}  // namespace kiv
