// The engine: the state of one open archive and of the run working on it, which every part of
// the engine (opening, the directory reader and writer, the entry reader and writer, volumes,
// extraction, the update batch and pass) receives. The component that owns it reaches it for
// its operations; the engine reaches the component only through TZAHost and the settings.
#pragma once

#include "vcl/Classes.h"
#include "vcl/Streams.h"
#include "zip/ZACompressAhead.h"
#include "zip/ZAHost.h"
#include "zip/ZAProgressState.h"
#include "zip/ZASettings.h"
#include "zip/ZATypes.h"
#include "zip/ZAVolumeState.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zip {

class TZADirManager;
class TZADecodeAhead;
class TZAEntryStarts;
struct TDirItem;
struct TZAEntryBuffers;
struct TZADecoded;
struct TZAExtractRun;
class TZDeflater;

class TZAEngine {
public:
    TZAEngine(TZAHost& host, TZASettings& settings);
    ~TZAEngine();
    TZAEngine(const TZAEngine&) = delete;
    TZAEngine& operator=(const TZAEngine&) = delete;

    TZAHost& Host;
    TZASettings& Settings;

    // The open archive: its stream, its directory and end records, the current volume.
    bool Active = false;
    std::uint16_t OpenMode = 0; // 0xFFFF: a new archive
    std::unique_ptr<TZADirManager> Dir;
    TZAVolumeState Volumes;
    // An update batch is open while it is above zero.
    std::int32_t UpdateCounter = 0;
    bool TearingDown = false; // the component is being destroyed: no events, no prompts

    // A run's counters and cancel flag.
    TZAProgressState Progress;
    // While a run reads entries: where every entry starts, to refuse entries sharing bytes.
    std::shared_ptr<const TZAEntryStarts> EntryStarts;
    // Set up by the first entry an extraction run writes to a file; dropped when the run ends.
    std::unique_ptr<TZAExtractRun> ExtractRun;
    // While an extraction run writes files: the small entries decoded ahead of their turn.
    std::unique_ptr<TZADecodeAhead> DecodeAhead;
    // The threads an update pass compresses files on: 0 for one fewer than the process has
    // cores (two on two cores); 1 compresses every file in its turn on the caller's thread.
    int CompressThreads = 0;
    // The threads an extraction run decodes entries ahead on: 0 for one fewer than the process
    // has cores, and one on one or two cores, as the run always had.
    int ExtractThreads = 0;

    // The component, whose Name every EZAException of the engine begins with.
    const vcl::TComponent* Component() const { return Host.Component(); }
    void CheckActive() const;      // zeArchiveNotOpen
    void CheckNotUpdating() const; // zeUpdateNotEnded
    bool UpdatePending() const { return UpdateCounter > 0; }

    vcl::TStream* ArchiveStream() const { return stream_.get(); }
    // The stream becomes the archive stream, the engine's own to free.
    void ReplaceArchiveStream(std::unique_ptr<vcl::TStream> stream);
    // As ReplaceArchiveStream, handing the previous stream back instead of freeing it.
    std::unique_ptr<vcl::TStream> SwapArchiveStream(std::unique_ptr<vcl::TStream> stream);
    void FreeArchiveStream();

    // The entry reader's inflater and buffers, made on first use and kept between entries.
    TZAEntryBuffers& EntryBuffers();
    // The entry writer's deflater at a level, reset for a new entry: made on first use and kept
    // while the level stays, so that many small files do not each set one up.
    TZDeflater& Deflater(int level);

    // Writes the central directory, the Zip64 records when needed, the end record and the
    // archive comment at the end of stream (the archive stream when none is given).
    void WriteCentralDir(vcl::TStream* stream = nullptr);
    // Writes the source's data for entry to output and fills in its CRC-32 and sizes; False
    // when a progress event cancelled.
    bool CompressStream(vcl::TStream& source, vcl::TStream& output, TDirItem& entry,
                        TZACompressAhead::TClaim* ahead = nullptr);
    // Decodes the entry whose local header stands at archive's position into dest; True when
    // all of it arrived with the expected size and CRC.
    bool DecompressStream(vcl::TStream& archive, vcl::TStream& dest, const TDirItem& item);
    // Gives dest the bytes of item decoded ahead of its turn, with the events and the answer
    // DecompressStream would have given.
    bool ReplayDecoded(vcl::TStream& dest, const TDirItem& item, const TZADecoded& decoded);
    // A new, empty file "FC….TMP" in TempDir, or in the system's temporary folder.
    std::string MakeTempFileName();

private:
    std::unique_ptr<vcl::TStream> stream_;
    std::unique_ptr<TZAEntryBuffers> entryBuffers_;
    std::unique_ptr<TZDeflater> deflater_;
};

} // namespace zip
