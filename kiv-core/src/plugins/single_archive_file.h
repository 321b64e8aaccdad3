#pragma once
// The one file of a given name in a downloaded archive, in whatever folder, as the archive's
// entries are looked at in their order. Only a regular file counts: a folder, a link or a device
// of that name is passed over, since a link's data is a path and would install as a few bytes of
// text. A second regular file of that name leaves it open which one was meant, so the archive is
// refused.

#include <string>
#include <string_view>

namespace kiv {

class SingleArchiveFile {
  public:
    explicit SingleArchiveFile(std::string file_name) : file_name_(std::move(file_name)) {}

    enum class Seen {
        other,        // another name, or not a regular file
        the_file,     // the first regular file of the name
        a_second_one  // a regular file of the name after the first
    };

    // `entry_file_name` is the last component of the entry's path.
    Seen see(std::string_view entry_file_name, bool regular_file) {
        if (!regular_file || entry_file_name != file_name_) return Seen::other;
        if (found_) return Seen::a_second_one;
        found_ = true;
        return Seen::the_file;
    }

  private:
    std::string file_name_;
    bool found_ = false;
};

}  // namespace kiv
