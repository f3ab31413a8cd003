/*
 * Writes one entry's data. Run resets the counters, and DeflateLoop reads the source in blocks of
 * the mode's buffer size, deflates or copies each block, encrypts it when a password is set, and
 * writes it out. Run then puts the sizes and the CRC into the central header, using the Zip64
 * marker for any size that reaches it. Blocks compressed ahead are taken in order while the claim
 * matches. If a block is missing, ResumeHere replays the earlier blocks through the engine's
 * deflater so the stream goes on here. For encryption the whole source is read once first, because
 * the cipher header needs its CRC.
 */
#include "zip/ZAEntryWriter.h"

#include "zip/ZACrc32.h"
#include "zip/ZAEngine.h"
#include "zip/ZAExcept.h"

#include <algorithm>
#include <span>
#include <zlib.h>

namespace zip {

// Each known share mode gives its own flag value; any other mode gives 0.
std::uint16_t ShareModeToFileMode(TZAFileShareMode ShareMode) {
    switch (ShareMode) {
    case smShareExclusive:
        return 0x10;
    case smShareDenyWrite:
        return 0x20;
    case smShareDenyRead:
        return 0x30;
    case smShareDenyNone:
        return 0x40;
    default:
        return 0;
    }
}

// Example: an unencrypted size of 1,048,576 gives 1,048,576 + 4,096 + 1,024 = 1,053,696, which is
// then compared with the marker.
bool MayPassZip64Limit(std::int64_t size, bool encrypted) {
    const std::int64_t most =
        size + size / 256 + 1024 + (encrypted ? std::int64_t{ZipCryptHeaderSize} : 0);
    return most >= std::int64_t{Zip64Marker32};
}

TZAEntryWriter::TZAEntryWriter(TZAEngine& engine, vcl::TStream& source, vcl::TStream& output,
                               TDirItem& entry, TZACompressAhead::TClaim* ahead)
    : engine_(engine), progress_(engine.Progress), source_(source), output_(output), entry_(entry),
      header_(entry.CentralHeader), ahead_(ahead) {
}

bool TZAEntryWriter::Run() {
    header_ = entry_.CentralHeader;
    source_.SetPosition(0);
    size_ = source_.Size();
    read_ = 0;
    written_ = 0;
    crc_ = Crc32Start;
    blockSize_ = BufferSizeForMode(entry_.CompressionMode);
    encrypted_ = !entry_.Source().Password.empty();

    // Without ZipFormat nothing is read, so read_ stays 0 and only an empty source reaches the
    // header branch.
    if (engine_.Settings.ZipFormat)
        DeflateLoop();

    // Only a fully read source updates the header; otherwise the entry keeps the header it had.
    if (read_ == size_) {
        const bool always = engine_.Settings.Zip64Mode == zmAlways;
        // A size at or above the marker, or zmAlways, puts the marker in the 32-bit field and the
        // real size in the Zip64 field.
        if (written_ >= std::int64_t{Zip64Marker32} || always) {
            entry_.Zip64 = true;
            header_.CompressedSize = Zip64Marker32;
            entry_.SetZip64CompressedSize(static_cast<std::uint64_t>(written_));
        } else {
            header_.CompressedSize = static_cast<std::uint32_t>(written_);
        }
        if (size_ >= std::int64_t{Zip64Marker32} || always) {
            entry_.Zip64 = true;
            header_.UncompressedSize = Zip64Marker32;
            entry_.SetZip64UncompressedSize(static_cast<std::uint64_t>(size_));
        } else {
            header_.UncompressedSize = static_cast<std::uint32_t>(size_);
        }
        // crc_ is kept complemented while running; the header gets the final value.
        header_.Crc32 = ~crc_;
        if (entry_.Zip64 && engine_.Settings.Zip64Mode == zmDisabled)
            throw EZAException::CreateFmt(zeZip64DisabledCompress, {entry_.Source().SourceFileName},
                                          engine_.Component());
        // An empty source is recorded as stored, since no deflate data were written for it.
        if (size_ == 0 && engine_.Settings.ZipFormat)
            header_.Method = MethodStored;
        entry_.CentralHeader = header_;
        return true;
    }
    if (progress_.Cancel)
        return false; // the entry keeps the header it had
    // A read or write that fell short without a cancel is reported with the expected size and the
    // bytes read.
    throw EZAException::CreateFmt(zeCompressedSize, {size_, read_}, engine_.Component());
}

bool TZAEntryWriter::FireProgress() {
    // With progress disabled, no event fires and the step never cancels.
    if (!progress_.Enabled)
        return true;
    engine_.Host.DoFileProgress(entry_.Source().SourceFileName, progress_.FilePercent(),
                                entry_.Operation, ppProcess, progress_.Cancel);
    // Checked between the two: a dispatcher without a handler clears the flag again.
    if (progress_.Cancel)
        return false;
    engine_.Host.DoOverallProgress(progress_.OverallPercent(), entry_.Operation, ppProcess,
                                   progress_.Cancel);
    return !progress_.Cancel;
}

void TZAEntryWriter::DeflateLoop() {
    // The claim is used only while it holds blocks and the entry is deflated, unencrypted, and of
    // the size and mode the blocks were made for.
    if (ahead_ && !(*ahead_ && Deflated() && !encrypted_ && ahead_->Size() == size_ &&
                    ahead_->Mode() == entry_.CompressionMode))
        ahead_ = nullptr;
    if (!ahead_)
        DeflateHere();
    // An encrypted entry always drops the claim, so DeflateHere has already sized input_, which
    // WriteEncryptionHeader reads into.
    if (encrypted_)
        WriteEncryptionHeader();
    progress_.FileBytesTotal = static_cast<long double>(size_);

    bool cancelled = false;
    while (read_ < size_) {
        progress_.FileBytesDone = static_cast<long double>(read_);
        if (!FireProgress()) {
            cancelled = true;
            break;
        }
        const std::int64_t n = std::min(blockSize_, size_ - read_);
        const bool taken = ahead_ && TakeAhead(n);
        if (!taken) {
            // The first block the claim cannot give ends its use. ResumeHere leaves the source
            // positioned at read_, which is that block's start.
            if (ahead_ && !ResumeHere())
                break;
            if (source_.Read(input_.data(), n) < n)
                break;
            try {
                // Encrypted data already had their CRC built over the whole source in
                // WriteEncryptionHeader.
                if (!encrypted_)
                    UpdateCrc32(input_.data(), n, crc_);
                DeflateChunk(n);
                if (encrypted_)
                    ZipCryptEncryptRange(outLength_, outStart_, out_, keys_);
            } catch (...) {
                // Any exception drops the deflater and buffers. Once deflate output has gone out,
                // the stream cannot be ended cleanly, so the failure becomes ECompressionError.
                deflater_ = nullptr;
                input_ = {};
                out_ = {};
                if (deflateUsed_)
                    throw ECompressionError();
                break; // nothing compressed yet: the short count reports it
            }
        }
        read_ += n;
        // The last block carries zlib's trailer, which raw deflate data has no place for.
        if (Deflated() && read_ == size_ && !taken)
            outLength_ -= 4;
        // After a short write read_ is rolled back, so Run sees a shortfall and throws.
        const std::int64_t put = output_.Write(out_.data() + outStart_, outLength_);
        out_ = {};
        if (put < outLength_) {
            read_ -= n;
            break;
        }
        written_ += outLength_;
    }
    deflater_ = nullptr;
    input_ = {};
    // zlib refuses to end a stream that has begun but not finished.
    if (!cancelled && read_ < size_ && deflateUsed_)
        throw ECompressionError();
}

void TZAEntryWriter::DeflateHere() {
    // A small source needs no block-sized buffer.
    input_.resize(static_cast<std::size_t>(std::clamp<std::int64_t>(size_, 1, blockSize_)));
    deflater_ = &engine_.Deflater(entry_.CompressionMode);
}

bool TZAEntryWriter::TakeAhead(std::int64_t n) {
    TZACompressedBlock block;
    // The block index is read_ / blockSize_. For example, with a block size of 65,536 and read_ at
    // 196,608, block 3 is asked for.
    if (!ahead_->Take(static_cast<std::int32_t>(read_ / blockSize_), block))
        return false;
    // crc32_combine64 joins the running CRC with the block's CRC over n bytes. The complements
    // convert to and from the inverted form crc_ is kept in.
    crc_ = ~static_cast<std::uint32_t>(crc32_combine64(~crc_, block.Crc, n));
    out_ = std::move(block.Data);
    outStart_ = 0;
    outLength_ = static_cast<std::int64_t>(out_.size());
    // From here on, a failure in the local deflater must throw, since output is already written.
    deflateUsed_ = true;
    return true;
}

bool TZAEntryWriter::ResumeHere() {
    ahead_->Reset();
    ahead_ = nullptr;
    DeflateHere();
    // The blocks before this one went out as the workers made them; deflating them again, their
    // output dropped, leaves the deflater's window and state where the running stream has them.
    source_.SetPosition(0);
    // One full block is read per earlier block; read_ = 3 blocks means three reads. A short read
    // means the source changed, and the method gives False.
    for (std::int64_t done = 0; done < read_; done += blockSize_) {
        if (source_.Read(input_.data(), blockSize_) < blockSize_)
            return false;
        deflater_->DeflateAll({input_.data(), static_cast<std::size_t>(blockSize_)}, out_,
                              Z_SYNC_FLUSH);
    }
    return true;
}

void TZAEntryWriter::DeflateChunk(std::int64_t n) {
    outStart_ = 0;
    if (!Deflated()) {
        out_.assign(input_.begin(), input_.begin() + n);
        outLength_ = n;
        return;
    }
    // Z_SYNC_FLUSH ends each block's output on a byte boundary, so it can be written at once.
    // Z_FINISH closes the stream on the last block.
    const int flush = size_ - read_ == n ? Z_FINISH : Z_SYNC_FLUSH;
    deflateUsed_ = true;
    outLength_ = static_cast<std::int64_t>(
        deflater_->DeflateAll({input_.data(), static_cast<std::size_t>(n)}, out_, flush));
    if (read_ == 0) {
        // The first block begins with zlib's two header bytes.
        outStart_ = 2;
        outLength_ -= 2;
    }
}

void TZAEntryWriter::WriteEncryptionHeader() {
    // The header's check byte needs the CRC of the whole source before any data goes out.
    while (read_ < size_) {
        const std::int64_t m = std::min(blockSize_, size_ - read_);
        const std::int64_t got = source_.Read(input_.data(), m);
        UpdateCrc32(input_.data(), got, crc_);
        // A negative count from Read adds nothing.
        read_ += std::max<std::int64_t>(got, 0);
        if (got < m)
            break;
    }
    // The loop reads the source again from its start to deflate it.
    source_.SetPosition(0);
    // The 12-byte cipher header counts toward the compressed size.
    written_ += static_cast<std::int64_t>(ZipCryptHeaderSize);
    const TZipCryptHeader header =
        ZipCryptEncryptHeader(entry_.Source().Password, keys_, header_.Flags, header_.Time, ~crc_);
    output_.WriteBuffer(header.data(), static_cast<std::int64_t>(header.size()));
    // read_ goes back to 0 even after a short read here; the loop's own read then falls short.
    read_ = 0;
}

} // namespace zip
