#pragma once
// The typed tables of a project's declared lookups, each read, typed and checked at most once
// for every template environment of one command, and each table's inline SQL made at most once
// per form. One is made by the load, which checks every lookup through it, and shared by
// reference with the Renderers it builds and those of the run that follows.
//
// Safe from any thread at once, with no lock held while a file is read: the set of lookups is
// fixed when it is made, and each entry is filled once (a thread that asks for an entry being
// filled waits for it), so a pool of threads that renders a load's Bindings reads each file once.

#include <array>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "kiv-core/src/lookups/inline_form.h"
#include "kiv-core/src/lookups/load_lookup_file.h"
#include "kiv-core/src/lookups/lookup.h"
#include "kiv-core/src/lookups/lookup_table.h"
#include "lib/base/result.h"

namespace kiv {

class LookupTables {
  public:
    // `read` reads the text files (read_lookup_bytes without it); it is called from the thread
    // that first asks for the lookup.
    LookupTables(std::filesystem::path project_folder, std::map<std::string, Lookup> lookups,
                 LookupFileReader read = {});
    LookupTables(const LookupTables&) = delete;
    LookupTables& operator=(const LookupTables&) = delete;

    const std::map<std::string, Lookup>& lookups() const { return lookups_; }

    // The declared lookup's table, read on the first call for it, or the message of why it
    // doesn't load (without the file's name). A failure is kept as well: within one command the
    // file gives the same answer again. Null for a name that isn't declared.
    const base::Result<std::shared_ptr<const LookupTable>>* table(const std::string& name) const;

    // The table of a lookup that loads (`table` gave it) as inline SQL in `form`, made on the
    // first call for the two.
    std::shared_ptr<const std::string> inline_sql(const std::string& name, InlineForm form) const;

  private:
    struct Entry {
        std::once_flag read;
        base::Result<std::shared_ptr<const LookupTable>> table;
        std::array<std::once_flag, 2> made;  // by InlineForm: standard, sqlite
        std::array<std::shared_ptr<const std::string>, 2> sql;
    };

    std::filesystem::path project_folder_;
    std::map<std::string, Lookup> lookups_;
    LookupFileReader read_;
    // One entry per declared lookup, made with the object; entries are filled, never added.
    std::map<std::string, std::unique_ptr<Entry>> entries_;
};

}  // namespace kiv
