// For the processing-loop tests: an archiver that runs the loop's steps on its engine and
// loads an archive's directory as Python's zipfile reads it, and an event log.
#pragma once

#include "ArchiverAccess.h"
#include "ZipTestSupport.h"
#include "zip/ZAExtract.h"
#include "zip/ZAProcess.h"
#include "zip/ZARecords.h"
#include "zip/ZAUpdateSteps.h"

#include <sstream>
#include <stdexcept>
#include <sys/stat.h>

namespace ziptest {

// Lets a test drive the engine's processing loop and its single steps directly, and read or set
// the engine's progress and update state between them; Load fills the engine's directory from
// Python's zipfile listing instead of the archiver's own reader.
class TLoopArchiver : public TTestArchiver {
public:
    using TTestArchiver::TTestArchiver;

    // Each wrapper hands this archiver's engine to the free function of the same name, so a test
    // can run one step without the public method around it.
    void ProcessFiles(zip::TZAProcessOperation operation) {
        zip::ProcessFiles(Engine(), operation);
    }
    void ExtractItemToFile(std::int32_t index, const std::string& name, const std::string& base) {
        zip::ExtractItemToFile(Engine(), index, name, base);
    }
    void ExtractItemToStream(std::int32_t index, vcl::TStream& target) {
        zip::ExtractItemToStream(Engine(), index, target);
    }
    void RemoveItem(std::int32_t index) { zip::RemoveItem(Engine(), index); }
    void UpdateItem(std::int32_t index, const std::string& name, const std::string& base) {
        zip::UpdateItem(Engine(), index, name, base);
    }
    zip::TDirItem& MarkItemForUpdate(std::int32_t index, const std::string& path,
                                     const std::string& relativeTo = {}) {
        return zip::MarkItemForUpdate(Engine(), index, path, relativeTo);
    }

    // These return references into the engine's directory, so a change made through them is what
    // the next step sees.
    zip::TZADirArray& Directory() { return Engine().Dir->Directory; }
    zip::TDirItem& Entry(std::int32_t i) { return Engine().Dir->Directory.ItemPtr(i); }
    std::int32_t ProcessedFileNo() { return Engine().Progress.ProcessedFileNo; }
    std::int32_t ProcessedFileCount() { return Engine().Progress.ProcessedFileCount; }
    bool ProgressCancel() { return Engine().Progress.Cancel; }
    void SetUpdateCounter(std::int32_t n) { Engine().UpdateCounter = n; }
    std::int32_t UpdateCounter() { return Engine().UpdateCounter; }
    // Count() is read again on each pass, so this marks every entry present when the loop runs.
    void SelectAll() {
        for (std::int32_t i = 0; i < Directory().Count(); ++i)
            Entry(i).Selected = true;
    }
    // The loop over every entry, as ExtractFiles("*.*", zip::faAllEntries, "") runs it.
    void Run(zip::TZAProcessOperation operation) {
        // Every entry is marked selected before the loop runs.
        SelectAll();
        ProcessFiles(operation);
    }

    // Stands in for opening: the archive file, and its directory as Python's zipfile reads it.
    void Load(const ziptest::TempDir& scratch, const std::string& archive) {
        const std::string script = scratch / "list-central.py";
        // The DOS date packs year-1980, month and day; 2024-03-05 gives (44 << 9) | (3 << 5) | 5 =
        // 22629, and 10:30:20 gives (10 << 11) | (30 << 5) | 10 = 21450. An empty name prints as
        // "-", so each line still has twelve whitespace-separated fields.
        WriteFile(script,
                  "import sys, zipfile\n"
                  "z = zipfile.ZipFile(sys.argv[1])\n"
                  "out = open(sys.argv[2], 'w')\n"
                  "print(z.start_dir, file=out)\n"
                  "for i in z.infolist():\n"
                  "    y, mo, d, h, mi, s = i.date_time\n"
                  "    date = ((y - 1980) << 9) | (mo << 5) | d\n"
                  "    time = (h << 11) | (mi << 5) | (s // 2)\n"
                  "    print(i.header_offset, i.compress_size, i.file_size, i.CRC,\n"
                  "          i.flag_bits, i.compress_type, i.extract_version,\n"
                  "          (i.create_system << 8) | i.create_version, i.external_attr,\n"
                  "          date, time, i.filename.encode('utf-8').hex() or '-', file=out)\n");
        const std::string listing = scratch / "list-central.txt";
        // A failed listing throws before the archive is opened, so the engine's directory is left
        // as it was.
        if (!ziptest::Run("/usr/bin/python3 " + script + " '" + archive + "' " + listing))
            throw std::runtime_error("cannot list " + archive);
        SetFileName(archive);
        PretendOpen(std::make_unique<vcl::TFileStream>(archive, vcl::fmOpenRead));
        std::istringstream lines(ReadFile(listing));
        // The first token of the listing is start_dir; every line after it describes one entry.
        lines >> Engine().Dir->DirStart;
        std::uint64_t offset = 0, packed = 0, size = 0;
        std::uint32_t crc = 0, flags = 0, method = 0, needed = 0, made = 0, external = 0, date = 0,
                      time = 0;
        std::string hexName;
        std::vector<zip::TDirItem> items;
        // Reading stops at the first line that does not yield all twelve fields.
        while (lines >> offset >> packed >> size >> crc >> flags >> method >> needed >> made >>
               external >> date >> time >> hexName) {
            zip::TDirItem item;
            zip::TZACentralHeader& h = item.CentralHeader;
            h.Signature = zip::StandardSignatures.CentralHeader;
            h.VersionMadeBy = static_cast<std::uint16_t>(made);
            h.VersionNeeded = static_cast<std::uint16_t>(needed);
            h.Flags = static_cast<std::uint16_t>(flags);
            h.Method = static_cast<std::uint16_t>(method);
            h.Date = static_cast<std::uint16_t>(date);
            h.Time = static_cast<std::uint16_t>(time);
            h.Crc32 = crc;
            // The sizes and the offset are narrowed to 32 bits, so a value above 0xFFFFFFFF keeps
            // only its low bits.
            h.CompressedSize = static_cast<std::uint32_t>(packed);
            h.UncompressedSize = static_cast<std::uint32_t>(size);
            h.ExternalAttributes = external;
            h.LocalHeaderOffset = static_cast<std::uint32_t>(offset);
            std::string name;
            // Two hex digits make one byte, so "6162" gives "ab"; the one-character "-" runs the
            // loop zero times and gives an empty name.
            for (std::size_t k = 0; k + 1 < hexName.size(); k += 2)
                name += static_cast<char>(std::stoi(hexName.substr(k, 2), nullptr, 16));
            item.StoredName = name;
            h.NameLength = static_cast<std::uint16_t>(item.StoredName.size());
            items.push_back(item);
        }
        // All entries are parsed first, so the count is set once and then each index is filled in
        // order.
        Engine().Dir->Directory.SetCount(static_cast<std::int32_t>(items.size()));
        for (std::size_t k = 0; k < items.size(); ++k)
            Engine().Dir->Directory.SetItem(static_cast<std::int32_t>(k), items[k]);
    }
};

// Writes an archive with Python's zipfile from a script body that has `z` open for writing.
inline void PythonZip(const TempDir& scratch, const std::string& archive, const std::string& body,
                      bool deflate = false) {
    const std::string script = scratch / "make.py";
    // The body runs with z open in write mode, and z.close() is appended so that the central
    // directory gets written; deflate picks the method for every entry the body adds.
    WriteFile(script, std::string("import zipfile, sys\n") +
                          "z = zipfile.ZipFile(sys.argv[1], 'w', " +
                          (deflate ? "zipfile.ZIP_DEFLATED" : "zipfile.ZIP_STORED") + ")\n" + body +
                          "\nz.close()\n");
    // The archive path is single-quoted for the shell, and a failed run throws instead of leaving
    // a missing archive.
    if (!ziptest::Run("/usr/bin/python3 " + script + " '" + archive + "'"))
        throw std::runtime_error("cannot make " + archive);
}

inline bool Exists(const std::string& path) {
    struct stat st {};
    // lstat does not follow symlinks, so a link whose target is gone still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

inline unsigned ModeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

} // namespace ziptest
