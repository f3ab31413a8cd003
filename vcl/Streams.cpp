/*
 * Implements byte streams with 64-bit positions, over memory and over file descriptors. TStream
 * builds whole-buffer transfers, copying and a default size on three virtual primitives that each
 * stream supplies: Read, Write and Seek. TMemoryStream keeps its bytes in one heap buffer that
 * grows on demand, and tracks size, capacity and position separately. THandleStream wraps a
 * descriptor and caches its position once a seek has learnt it. TFileStream opens a named file
 * into such a descriptor, and failures surface as EStreamError subclasses carrying the system's
 * reason text.
 */
#include "vcl/Streams.h"

#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vcl {

// The system's reason is appended only for a nonzero errnum; with 0 the message stands alone and
// ErrorNumber() reports 0.
EWriteError::EWriteError(int errnum)
    : EStreamError(errnum != 0 ? "Erreur d'écriture du flux : " + SysErrorMessage(errnum)
                               : std::string("Erreur d'écriture du flux")),
      errorNumber_(errnum) {
}

// Measures by seeking to the end and back, so it needs a seekable stream and costs three seeks,
// leaving the caller's position where it was.
std::int64_t TStream::Size() {
    std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

// Loops because Read may return fewer bytes than asked; a zero or negative return means the stream
// ended or failed first, and the bytes already read stay in the buffer.
void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        std::int64_t n = Read(bytes, count);
        if (n <= 0)
            throw EReadError();
        bytes += n;
        count -= n;
    }
}

// A zero result carries no errno, so only a negative return passes errno on; THandleStream sets
// errno to its saved reason before returning -1.
void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        std::int64_t n = Write(bytes, count);
        if (n <= 0)
            throw EWriteError(n < 0 ? errno : 0);
        bytes += n;
        count -= n;
    }
}

// Count 0 rewinds source and takes its full size; otherwise copying starts wherever source stands.
// Chunks of 64 KiB bound the buffer: 150000 bytes move as 65536, 65536, then 18928. Any short
// transfer throws, so the result always equals count.
std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    constexpr std::int64_t chunk = 1 << 16;
    auto buffer =
        std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(std::min(count, chunk)) + 1);
    std::int64_t copied = 0;
    while (copied < count) {
        std::int64_t n = std::min(chunk, count - copied);
        source.ReadBuffer(buffer.get(), n);
        WriteBuffer(buffer.get(), n);
        copied += n;
    }
    return copied;
}

// Memory stream.

void TMemoryStream::Reserve(std::int64_t capacity) {
    // Capacity never shrinks here; a request at or below it leaves the buffer as it is.
    if (capacity <= capacity_)
        return;
    // Grow geometrically so a stream written piece by piece costs linear time.
    std::int64_t grown = std::max<std::int64_t>({capacity, capacity_ + capacity_ / 2, 8192});
    // With nothrow, a failed allocation becomes an EStreamError. For example, capacity 10000 asked
    // for 10001 grows to max(10001, 15000, 8192) = 15000.
    std::unique_ptr<std::uint8_t[]> data(new (std::nothrow)
                                             std::uint8_t[static_cast<std::size_t>(grown)]);
    if (!data)
        throw EStreamError("Mémoire insuffisante lors du développement du flux mémoire");
    // Only the first size_ bytes hold stream content; the rest of the old capacity need not
    // survive.
    if (size_ > 0)
        std::memcpy(data.get(), data_.get(), static_cast<std::size_t>(size_));
    data_ = std::move(data);
    capacity_ = grown;
}

// Reading at or past the end returns 0, which ReadBuffer treats as failure; a read straddling the
// end is cut to what remains.
std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    if (count <= 0 || position_ >= size_)
        return 0;
    std::int64_t n = std::min(count, size_ - position_);
    std::memcpy(buffer, data_.get() + position_, static_cast<std::size_t>(n));
    position_ += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    // The overflow test keeps position_ + count representable; a 0 return makes WriteBuffer throw
    // with no errno.
    if (count <= 0 || position_ < 0 || count > INT64_MAX - position_)
        return 0;
    std::int64_t end = position_ + count;
    if (end > size_) {
        Reserve(end);
        // After a seek past the end, the gap is zero-filled so no leftover buffer bytes become
        // content: size 10, position 16, writing 4 zeroes bytes 10 to 15 and sets size 20.
        if (position_ > size_)
            std::memset(data_.get() + size_, 0, static_cast<std::size_t>(position_ - size_));
        size_ = end;
    }
    std::memcpy(data_.get() + position_, buffer, static_cast<std::size_t>(count));
    position_ = end;
    return count;
}

// soEnd measures from size_, not capacity; a position past the end is allowed, and only a later
// Write or SetSize fills the gap.
std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    const std::int64_t from = origin == TSeekOrigin::soBeginning ? 0
                              : origin == TSeekOrigin::soCurrent ? position_
                                                                 : size_;
    // As a file would: no position before the start, and none that cannot be represented.
    std::int64_t to = 0;
    if (__builtin_add_overflow(from, offset, &to) || to < 0)
        throw EStreamError("Position de flux invalide");
    position_ = to;
    return position_;
}

// Negative sizes clamp to zero; growing zero-fills the new tail, and shrinking keeps the buffer
// but pulls a position past the end back to it.
void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0)
        size = 0;
    Reserve(size);
    if (size > size_)
        std::memset(data_.get() + size_, 0, static_cast<std::size_t>(size - size_));
    size_ = size;
    if (position_ > size_)
        position_ = size_;
}

// Frees the buffer, so Memory() returns null until the stream grows again.
void TMemoryStream::Clear() {
    data_.reset();
    size_ = capacity_ = position_ = 0;
}

// Reads all of source from its start whatever its position; ReadBuffer throws if source delivers
// fewer bytes than its Size reported.
void TMemoryStream::LoadFromStream(TStream& source) {
    source.SetPosition(0);
    std::int64_t count = source.Size();
    SetSize(count);
    if (count > 0)
        source.ReadBuffer(data_.get(), count);
    position_ = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(file);
}

// Writes at the target's current position and leaves this stream's position untouched.
void TMemoryStream::SaveToStream(TStream& target) const {
    if (size_ > 0)
        target.WriteBuffer(data_.get(), size_);
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// Handle and file streams.

THandleStream::~THandleStream() {
    // After Release the handle is -1, so nothing is closed.
    if (handle_ >= 0)
        ::close(handle_);
}

// EINTR retries; any other failure returns -1 with errno intact, and a negative count reads 0
// bytes.
std::int64_t THandleStream::Read(void* buffer, std::int64_t count) {
    for (;;) {
        ssize_t n =
            ::read(handle_, buffer, static_cast<std::size_t>(std::max<std::int64_t>(count, 0)));
        if (n >= 0) {
            Moved(n);
            return n;
        }
        if (errno != EINTR)
            return -1;
    }
}

// A short write goes on with the rest: the system says why only when it fails outright (a
// disk that fills takes what fits first, then answers "no room").
std::int64_t THandleStream::Write(const void* buffer, std::int64_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    std::int64_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle_, bytes + done, static_cast<std::size_t>(count - done));
        if (n > 0) {
            Moved(n);
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // A zero-byte write with no errno is recorded as EIO, so WriteError is nonzero after
            // any failure.
            writeError_ = n < 0 ? errno : EIO;
            if (done == 0) {
                errno = writeError_;
                return -1;
            }
            break;
        }
    }
    return done;
}

// position_ stays -1 until a seek succeeds, so the shortcut applies only once the position is
// known.
std::int64_t THandleStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    // Asking where the stream stands, or going where it already stands, moves nothing.
    if (position_ >= 0 && ((origin == TSeekOrigin::soCurrent && offset == 0) ||
                           (origin == TSeekOrigin::soBeginning && offset == position_)))
        return position_;
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                 : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                    : SEEK_END;
    // A failed seek leaves the file where it was: reading on would read the wrong bytes.
    const off_t position = ::lseek(handle_, offset, whence);
    if (position < 0)
        throw EStreamError(SysErrorMessage(errno));
    position_ = position;
    return position;
}

// Only regular files answer by fstat; other descriptors fall back to seeking, which throws if they
// cannot seek.
std::int64_t THandleStream::Size() {
    struct stat st {};
    if (::fstat(handle_, &st) == 0 && S_ISREG(st.st_mode))
        return st.st_size;
    return TStream::Size(); // a device or a pipe: what seeking to its end says
}

// The position is read before truncating so that one beyond the new end can be pulled back to it.
void THandleStream::SetSize(std::int64_t size) {
    std::int64_t position = Position();
    if (::ftruncate(handle_, size) != 0)
        throw EStreamError(SysErrorMessage(errno));
    if (position > size)
        SetPosition(size);
}

// Reports an fsync failure by returning false rather than throwing.
bool THandleStream::Flush() {
    return ::fsync(handle_) == 0;
}

namespace {

int OpenFile(const std::string& fileName, unsigned mode) {
    // fmCreate is compared whole, before the access bits, since its value has those bits set too;
    // an existing file is truncated, and the 0666 mode is filtered by the process umask.
    if (mode == fmCreate) {
        int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0)
            throw EFCreateError(Format("Impossible de créer le fichier \"%s\". %s",
                                       {fileName, SysErrorMessage(errno)}));
        return fd;
    }
    // Only the low two bits choose access; share flags sit above them and are ignored.
    int access = (mode & 3) == fmOpenWrite       ? O_WRONLY
                 : (mode & 3) == fmOpenReadWrite ? O_RDWR
                                                 : O_RDONLY;
    // UniqueFd closes the descriptor if the folder check rejects it; Release hands it over only
    // once opening has succeeded.
    platform::UniqueFd fd(::open(fileName.c_str(), access | O_CLOEXEC));
    struct stat st {};
    if (fd && ::fstat(fd.Get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fd.Reset(); // a folder is no file to stream
        errno = EISDIR;
    }
    if (!fd)
        throw EFOpenError(Format("Impossible d'ouvrir le fichier \"%s\". %s",
                                 {fileName, SysErrorMessage(errno)}));
    return fd.Release();
}

} // namespace

TFileStream::TFileStream(const std::string& fileName, unsigned mode)
    : THandleStream(OpenFile(fileName, mode)), fileName_(fileName) {
}

} // namespace vcl
