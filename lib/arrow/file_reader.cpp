/*
 * Opens a file in the Arrow IPC file layout and hands out its batches by position. The bytes come
 * through a source, either a buffer or an open disk file, and one decoder keeps the schema and
 * dictionaries for the reader's whole life. The footer is read once, from the end of the file
 * backwards: it gives the schema, the dictionaries, which are decoded at once, and the places of
 * the batches, which are only noted down. Each later batch read fetches its block, parses the
 * message in it and passes it to that decoder.
 */
#include "lib/arrow/file_reader.h"

#include "lib/arrow/decoder.h"
#include "lib/arrow/file_format.h"
#include "lib/arrow/format/file_generated.h"
#include "lib/arrow/message_io.h"
#include "lib/arrow/struct_vector.h"

#include <flatbuffers/flatbuffers.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace arrow {

namespace ipc {

// Random access to the bytes of a file.
class Source {
  public:
    virtual ~Source() = default;
    virtual int64_t size() const = 0;
    // Bytes [offset, offset + size), which the caller has checked lie inside the source.
    virtual base::Result<Buffer> read_at(int64_t offset, int64_t size) = 0;
};

namespace {

class BufferSource : public Source {
  public:
    explicit BufferSource(Buffer bytes) : bytes_(std::move(bytes)) {}
    int64_t size() const override { return bytes_.size(); }
    base::Result<Buffer> read_at(int64_t offset, int64_t size) override { return bytes_.slice(offset, size); }

  private:
    Buffer bytes_;
};

// Owns the open file and closes it when destroyed. Each read moves the one position of that file,
// so two reads must not run at the same time.
class DiskSource : public Source {
  public:
    DiskSource(std::FILE* file, std::string path, int64_t size)
        : file_(file), path_(std::move(path)), size_(size) {}
    ~DiskSource() override { std::fclose(file_); }
    int64_t size() const override { return size_; }
    base::Result<Buffer> read_at(int64_t offset, int64_t size) override {
        std::byte* out = nullptr;
        Buffer buffer = Buffer::allocate_for_overwrite(size, &out);
        // A short count from fread means either an error or the end of the file, and ferror tells
        // them apart. The end can come early when the file shrinks after `open` measured it.
        if (fseeko(file_, offset, SEEK_SET) != 0 ||
            std::fread(out, 1, size, file_) != static_cast<size_t>(size))
            return base::fail("can't read `" + path_ +
                              "`: " + (std::ferror(file_) ? std::strerror(errno) : "it ends early"));
        return buffer;
    }

  private:
    std::FILE* file_;
    std::string path_;
    int64_t size_;
};

}  // namespace
}  // namespace ipc

// A block of the footer fetched and parsed, with its body cut out. It stands in `arrow` and not in
// the unnamed namespace because FileReader names it as a friend, which lets it use the private
// Block.
struct BlockReading {
    ipc::Message message;
    Buffer body;

    static base::Result<BlockReading> read(ipc::Source& source, const FileReader::Block& block) {
        int64_t limit = source.size();
        // The order matters: each length is compared with what is left after the parts before it,
        // so no sum can overflow. With a limit of 1000, an offset of 900 and 64 bytes of metadata,
        // the body may have at most 36 bytes. The smallest offset skips the leading magic, and 8
        // bytes of metadata are the marker and the length.
        if (block.offset < static_cast<int64_t>(ipc::file_header_size) || block.metadata_length < 8 ||
            block.body_length < 0 || block.offset > limit || block.metadata_length > limit - block.offset ||
            block.body_length > limit - block.offset - block.metadata_length)
            return base::fail("a block of the footer lies outside the file");
        int64_t size = block.metadata_length + block.body_length;
        auto bytes = source.read_at(block.offset, size);
        if (!bytes) return std::unexpected(bytes.error());
        // The buffer holds just this block, so the message starts at 0 and the body offset counts
        // from the block's start, not the file's.
        auto parsed = ipc::parse_message(bytes->bytes(), 0);
        if (!parsed) return std::unexpected(parsed.error());
        // NeedMore comes back when the message states more bytes than its block has, and
        // EndOfStream when its metadata length is zero. Neither leaves a message to decode.
        if (parsed->state != ipc::ParseState::Message || parsed->end > static_cast<size_t>(size))
            return base::fail("a block of the footer doesn't hold a whole message");
        BlockReading reading;
        reading.body = bytes->slice(parsed->message.body_offset, parsed->message.body_length);
        // Moving the storage vector hands over its heap memory, so the metadata pointer into it
        // stays valid.
        reading.message = std::move(parsed->message);
        return reading;
    }
};

// Only stores the source and makes the decoder. The reader is of use after `read_footer` has
// succeeded, which both factories see to before they return it.
FileReader::FileReader(std::unique_ptr<ipc::Source> source, ReadOptions options)
    : source_(std::move(source)), decoder_(std::make_unique<ipc::Decoder>(options)) {}

// Defined here because the header only declares Source and Decoder, and unique_ptr needs the whole
// type to delete it.
FileReader::~FileReader() = default;

const std::shared_ptr<const Schema>& FileReader::schema() const { return decoder_->schema(); }
size_t FileReader::num_batches() const { return batches_.size(); }

// Works backwards from the last 10 bytes, which are the footer's length in 4 bytes and the magic
// in 6. In a file of 1000 bytes with a footer of 200, those start at 990 and the footer at 790.
base::Result<void> FileReader::read_footer() {
    using base::fail;
    constexpr int64_t trailer = 4 + ipc::file_magic_size;
    int64_t size = source_->size();
    // The smallest size let through is 18 bytes, the padded leading magic and the trailer, so both
    // reads below lie inside the file.
    if (size < static_cast<int64_t>(ipc::file_header_size) + trailer)
        return fail("the file is too short for an Arrow file");
    auto head = source_->read_at(0, ipc::file_magic_size);
    auto tail = source_->read_at(size - trailer, trailer);
    if (!head) return std::unexpected(head.error());
    if (!tail) return std::unexpected(tail.error());
    if (std::memcmp(head->data(), ipc::file_magic, ipc::file_magic_size) != 0 ||
        std::memcmp(tail->data() + 4, ipc::file_magic, ipc::file_magic_size) != 0)
        return fail("the file doesn't have the magic of an Arrow file");
    int32_t footer_size;
    std::memcpy(&footer_size, tail->data(), 4);
    // The footer must fit between the leading magic and the trailer. For a file of 1000 bytes the
    // longest length accepted is 982.
    if (footer_size <= 0 || footer_size > size - trailer - static_cast<int64_t>(ipc::file_header_size))
        return fail("the file states the footer length " + std::to_string(footer_size));
    auto footer_bytes = source_->read_at(size - trailer - footer_size, footer_size);
    if (!footer_bytes) return std::unexpected(footer_bytes.error());
    // Flatbuffers need aligned memory, and the footer can start at any offset, so it is copied
    // into 8-byte words. A footer of 201 bytes takes 26 words.
    std::vector<uint64_t> storage((footer_size + 7) / 8);
    std::memcpy(storage.data(), footer_bytes->data(), footer_size);
    const auto* data = reinterpret_cast<const uint8_t*>(storage.data());
    flatbuffers::Verifier verifier(data, footer_size, flatbuffers::Verifier::Options{});
    if (!verifier.VerifyBuffer<fb::Footer>(nullptr))
        return fail("the file's footer is not a valid flatbuffer");
    const fb::Footer* footer = flatbuffers::GetRoot<fb::Footer>(data);
    if (footer->schema() == nullptr) return fail("the file's footer has no schema");
    // The schema has to reach the decoder first: a dictionary message carries an id and values,
    // while their type stands in the schema.
    if (auto ok = decoder_->read_schema(*footer->schema()); !ok) return ok;
    if (const auto* blocks = footer->record_batches())
        for (flatbuffers::uoffset_t i = 0; i < blocks->size(); ++i) {
            const fb::Block b = ipc::struct_at(*blocks, i);
            // The places are copied as they stand, since the footer's storage is gone when this
            // call returns. BlockReading checks them when the batch is asked for.
            batches_.push_back({b.offset(), b.meta_data_length(), b.body_length()});
        }
    const auto* dictionaries = footer->dictionaries();
    if (dictionaries == nullptr) return {};
    // Dictionaries are decoded now because batches can be asked for in any order, and the first
    // one may already need them.
    for (flatbuffers::uoffset_t i = 0; i < dictionaries->size(); ++i) {
        const fb::Block b = ipc::struct_at(*dictionaries, i);
        auto reading = BlockReading::read(*source_, {b.offset(), b.meta_data_length(), b.body_length()});
        if (!reading) return std::unexpected(reading.error());
        const fb::Message& message = *reading->message.metadata;
        if (message.header_type() != fb::MessageHeader::DictionaryBatch)
            return fail("a dictionary block of the footer holds another kind of message");
        if (auto ok = decoder_->read_dictionary(message, reading->body, false); !ok) return ok;
    }
    return {};
}

// Reads the block from the source anew on each call, so batches may be read in any order and more
// than once.
base::Result<RecordBatch> FileReader::read_batch(size_t index) {
    if (index >= batches_.size()) return base::fail("the file has no batch " + std::to_string(index));
    auto reading = BlockReading::read(*source_, batches_[index]);
    if (!reading) return std::unexpected(reading.error());
    const fb::Message& message = *reading->message.metadata;
    if (message.header_type() != fb::MessageHeader::RecordBatch)
        return base::fail("a record batch block of the footer holds another kind of message");
    return decoder_->read_batch(message, reading->body);
}

base::Result<std::unique_ptr<FileReader>> FileReader::open(const std::string& path, ReadOptions options) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return base::fail("can't open `" + path + "`: " + std::strerror(errno));
    // The size stays -1 when the seek fails, and ftello gives -1 as well, so one test covers both.
    int64_t size = -1;
    if (fseeko(file, 0, SEEK_END) == 0) size = ftello(file);
    if (size < 0) {
        std::fclose(file);
        return base::fail("can't read `" + path + "`: " + std::strerror(errno));
    }
    // From here the DiskSource owns the file, and dropping the reader after a failed footer closes
    // it. The constructor is private, which rules out make_unique.
    std::unique_ptr<FileReader> reader(
        new FileReader(std::make_unique<ipc::DiskSource>(file, path, size), options));
    if (auto ok = reader->read_footer(); !ok)
        return base::fail(base::with_context("`" + path + "`", ok.error()).message);
    return reader;
}

base::Result<std::unique_ptr<FileReader>> FileReader::from_buffer(Buffer bytes, ReadOptions options) {
    std::unique_ptr<FileReader> reader(
        new FileReader(std::make_unique<ipc::BufferSource>(std::move(bytes)), options));
    if (auto ok = reader->read_footer(); !ok) return std::unexpected(ok.error());
    return reader;
}

// Stops at the first batch that fails and returns its error, without the batches read before it.
base::Result<Stream> read_file(Buffer bytes, ReadOptions options) {
    auto reader = FileReader::from_buffer(std::move(bytes), options);
    if (!reader) return std::unexpected(reader.error());
    Stream stream;
    stream.schema = (*reader)->schema();
    for (size_t i = 0; i < (*reader)->num_batches(); ++i) {
        auto batch = (*reader)->read_batch(i);
        if (!batch) return std::unexpected(batch.error());
        stream.batches.push_back(std::move(*batch));
    }
    return stream;
}

}  // namespace arrow
