#pragma once
// The test format plugin's handler. It provides the workbook-like formats `xlsx` and
// `parquet` and the text formats `delimited` and `fixed_width`, answering `hello` as the one
// the host asks for. Each `write` becomes a file holding, as indented JSON, the request's
// format, options, result-set descriptions and template, and for each result set its columns,
// the row count of every batch and the rows; the path is left out, so the dump is the same
// wherever the run folder is.
//
// Fault options, read from the format options:
// - `fail_finish`: {message, code, kind}: answers `finish` with that error and writes nothing;
// - `warn`: a text sent back as the write's warning;
// - `extra_file`: true: also writes `<path>.extra` and reports both files;
// - `report_path`: a text reported in place of the path written.

#include <optional>
#include <string>

#include "kiv-protocol/src/plugin_side/serve.h"

namespace test_format {

class DumpFormat : public kiv::PluginHandler {
  public:
    kiv::reply::Hello hello() override;
    kiv::reply::Hello hello_as(const std::optional<kiv::PluginId>& asked) override;
    kiv::HandlerResult handle(const kiv::PluginRequest& request, kiv::RequestContext& context) override;

  private:
    kiv::HandlerResult write(const kiv::request::Write& write, kiv::RequestContext& context);

    std::string name_ = "xlsx";
};

}  // namespace test_format
