#pragma once
// Delivery into a folder of this machine: the built-in `local` destination.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "kiv-protocol/src/delivery/delivery.h"

namespace kiv {

// Names are paths of the machine's file system; missing folders are created.
class LocalFolderTarget final : public DeliveryTarget {
  public:
    DeliveryCapabilities capabilities() override;
    DeliveryStep write(const std::filesystem::path& local_file, std::string_view name,
                       bool exclusive) override;
    DeliveryStep rename(std::string_view from, std::string_view to, bool overwrite) override;
    std::expected<bool, DeliveryError> exists(std::string_view name) override;
    DeliveryStep remove(std::string_view name) override;
    void reset() override {}
};

// An existing file becomes the already-exists kind; anything else "can't {verb} {path}: {error}".
DeliveryError delivery_io_error(std::string_view verb, std::string_view path, std::error_code error);

// deliver_with_retries over the local folder, waiting on the calling thread.
DeliveryOutcome deliver_local(const std::filesystem::path& local_file, std::string_view destination,
                              const DeliveryOptions& options);

}  // namespace kiv
