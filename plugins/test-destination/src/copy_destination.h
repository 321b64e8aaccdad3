#pragma once
// The test destination plugin's handler. It provides four destinations and answers `hello` as
// the one the host asks for:
// - `filecopy`: one file per request, copied to `<root>/<remote path>` (else its own name);
// - `bulk`: the same with `multi_file`, several files in one request;
// - `chat`: posts messages (`message`, `validate`), at most 1000 characters of text each;
// - `chatonly`: `message_only`, takes nothing but messages.
// Connection settings: `root` (the folder files go to), `token` (secret), `journal` (a file to
// which every `deliver` request is appended as one JSON line, as received).
//
// Fault options, read from the destination options:
// - `attempts`: a number reported as the attempts the delivery took;
// - `fail`: {message, code, kind}: answers every `deliver` with that error;
// - `fail_on_nth_file`: the n-th file this process is given (counted from 1) fails.

#include <cstdint>
#include <optional>
#include <string>

#include "kiv-protocol/src/plugin_side/serve.h"

namespace test_destination {

class CopyDestination : public kiv::PluginHandler {
  public:
    kiv::reply::Hello hello() override;
    kiv::reply::Hello hello_as(const std::optional<kiv::PluginId>& asked) override;
    kiv::HandlerResult handle(const kiv::PluginRequest& request, kiv::RequestContext& context) override;

  private:
    kiv::HandlerResult deliver(const kiv::request::Deliver& deliver);

    std::string name_ = "filecopy";
    std::uint64_t files_seen_ = 0;
};

}  // namespace test_destination
