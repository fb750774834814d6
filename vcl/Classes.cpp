#include "vcl/Classes.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>

namespace vcl {

// Gives the source a chance to do the copy when this class does not know its type. If B has no
// AssignTo of its own, a.Assign(&b) goes to b.AssignTo(&a) and from there to a.AssignError(&b),
// which names B as the source and A as the target.
void TPersistent::Assign(const TPersistent* source) {
    if (source) {
        source->AssignTo(this);
        return;
    }
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* dest) const {
    dest->AssignError(this);
}

void TPersistent::AssignError(const TPersistent* source) const {
    throw EConvertError(Format(SAssignError, source ? source->ClassName() : "nil", ClassName()));
}

std::int64_t TStream::Size() {
    // Measured by seeking to the end, so the position is saved first and put back afterwards.
    const std::int64_t pos = Seek(0, TSeekOrigin::Current);
    const std::int64_t size = Seek(0, TSeekOrigin::End);
    Seek(pos, TSeekOrigin::Beginning);
    return size;
}

void TStream::SetSize(std::int64_t) {
    throw EStreamError("Stream size cannot be changed");
}

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    // One Read must deliver everything: a short result is not retried, and the stream has already
    // moved by what was read.
    if (count != 0 && Read(buffer, count) != count)
        throw EReadError(SReadError);
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count != 0 && Write(buffer, count) != count)
        throw EWriteError(SWriteError);
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    // A count of 0 rewinds the source first; any other count copies from its current position.
    // 150000 bytes go as chunks of 65536, 65536 and 18928, and if the source runs out, the chunks
    // already written stay in this stream.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const std::int64_t total = count;
    std::uint8_t chunk[64 * 1024];
    while (count > 0) {
        const std::int64_t n = std::min<std::int64_t>(count, sizeof chunk);
        source.ReadBuffer(chunk, n);
        WriteBuffer(chunk, n);
        count -= n;
    }
    return total;
}

namespace {

// Moves position by offset from the origin, never before the start; past the end is allowed
// (a write there fills the gap, a read there reads nothing). Returns the new position.
std::int64_t SeekWithin(std::size_t& position, std::size_t size, std::int64_t offset,
                        TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::Current)
        base = static_cast<std::int64_t>(position);
    else if (origin == TSeekOrigin::End)
        base = static_cast<std::int64_t>(size);
    const std::int64_t target = std::max<std::int64_t>(0, base + offset);
    position = static_cast<std::size_t>(target);
    return target;
}

} // namespace

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    // Seek may leave the position past the end, so this test must come before the unsigned
    // subtraction below, which would wrap.
    if (count <= 0 || position_ >= size_)
        return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), size_ - position_);
    std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
}

void TMemoryStream::Reserve(std::size_t capacity) {
    // With 1000 bytes of room, a request for 1001 grows to 1500, while one for 4000 grows to
    // exactly 4000.
    if (capacity > data_.size()) {
        // Grow geometrically; a failed allocation surfaces as std::bad_alloc to the caller.
        data_.resize(std::max(capacity, data_.size() + data_.size() / 2));
    }
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0)
        return 0;
    const std::size_t n = static_cast<std::size_t>(count);
    const std::size_t end = position_ + n;
    if (position_ == size_ && size_ == data_.size()) {
        // Appending past everything held: no zero-fill of bytes about to be written.
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        if (data_.capacity() < end)
            data_.reserve(std::max(end, data_.size() + data_.size() / 2));
        data_.insert(data_.end(), bytes, bytes + n);
        position_ = size_ = end;
        return count;
    }
    // Room comes first, because the gap fill and the copy both write into data_ up to end.
    Reserve(end);
    if (position_ > size_) // a seek past the end leaves a gap of zeros, not stale bytes
        std::fill(data_.begin() + static_cast<std::ptrdiff_t>(size_),
                  data_.begin() + static_cast<std::ptrdiff_t>(position_), 0);
    std::memcpy(data_.data() + position_, buffer, n);
    position_ = end;
    // Overwriting inside the data keeps the length: 10 bytes written at 20 of 100 leave the size
    // at 100 and the position at 30.
    size_ = std::max(size_, end);
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return SeekWithin(position_, size_, offset, origin);
}

void TMemoryStream::SetSize(std::int64_t size) {
    const std::size_t n = static_cast<std::size_t>(std::max<std::int64_t>(0, size));
    // After shrinking from 100 to 40, growing to 120 clears bytes 40 to 99 here, and Reserve adds
    // zeroed room up to 150.
    if (n > size_) {
        // Bytes kept from an earlier, larger size are cleared; fresh capacity is zero already.
        std::fill(data_.begin() + static_cast<std::ptrdiff_t>(size_),
                  data_.begin() + static_cast<std::ptrdiff_t>(std::min(n, data_.size())), 0);
        Reserve(n);
    }
    // Shrinking only moves the logical end; the storage and its old bytes stay in data_.
    size_ = n;
    position_ = std::min(position_, size_);
}

void TMemoryStream::SetCapacity(std::int64_t capacity) {
    // Reserves without lengthening data_, so appends can still take the path in Write that skips
    // the zero-fill.
    if (capacity > 0)
        data_.reserve(static_cast<std::size_t>(capacity));
}

void TMemoryStream::Clear() {
    data_.clear();
    data_.shrink_to_fit();
    size_ = 0;
    position_ = 0;
}

std::filesystem::path PathFromUtf8(const std::string& utf8) {
    // A path built from a plain char string is read in the platform's narrow encoding; the char8_t
    // string marks the bytes as UTF-8.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

void TMemoryStream::LoadFromFile(const std::string& path) {
    std::ifstream in(PathFromUtf8(path), std::ios::binary);
    if (!in)
        throw EStreamError("Cannot open file \"" + path + "\"");
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    // The old contents go only after the file has been read into bytes, and Clear must precede the
    // new size because it resets size_ and the position.
    Clear();
    data_ = std::move(bytes);
    size_ = data_.size();
}

void TMemoryStream::SaveToFile(const std::string& path) const {
    std::ofstream out(PathFromUtf8(path), std::ios::binary);
    out.write(reinterpret_cast<const char*>(data_.data()), static_cast<std::streamsize>(size_));
    // Tested after the write, so a file that could not be opened is reported here too.
    if (!out)
        throw EStreamError("Cannot create file \"" + path + "\"");
}

std::int64_t TBytesStream::Read(void* buffer, std::int64_t count) {
    if (count <= 0 || position_ >= size_)
        return 0;
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), size_ - position_);
    std::memcpy(buffer, data_ + position_, n);
    position_ += n;
    return static_cast<std::int64_t>(n);
}

std::int64_t TBytesStream::Write(const void*, std::int64_t) {
    // Reports nothing written instead of throwing; WriteBuffer turns that into EWriteError for a
    // nonzero count.
    return 0;
}

std::int64_t TBytesStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return SeekWithin(position_, size_, offset, origin);
}

const std::string& TStringList::Strings(int index) const {
    if (index < 0 || index >= Count())
        RaiseListIndexError(index);
    return items_[static_cast<std::size_t>(index)];
}

void TStringList::Assign(const TPersistent* source) {
    // A null source also fails this cast and reaches the base, which throws.
    if (auto* list = dynamic_cast<const TStringList*>(source)) {
        if (list != this)
            items_ = list->items_;
        return;
    }
    TPersistent::Assign(source);
}

void TSharedImage::Release() {
    // FreeHandle runs before the delete because a virtual call from the base destructor would no
    // longer reach the subclass. The count starts at 0, so a holder must call Reference before
    // Release.
    if (--refCount_ == 0) {
        FreeHandle();
        delete this;
    }
}

namespace {
// Function-local statics are built on first use, so classes can be registered during static
// initialisation in any order.
std::mutex& RegistryMutex() {
    static std::mutex m;
    return m;
}
std::set<std::string>& ClassRegistry() {
    static std::set<std::string> classes;
    return classes;
}
} // namespace

void RegisterPersistentClass(const char* name) {
    std::lock_guard lock(RegistryMutex());
    ClassRegistry().insert(name);
}

bool IsClassRegistered(const std::string& name) {
    std::lock_guard lock(RegistryMutex());
    return ClassRegistry().count(name) != 0;
}

} // namespace vcl
