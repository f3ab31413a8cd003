/*
 * Tests the vcl streams, an in-memory stream and a file stream behind the shared TStream
 * interface. The tests check that a memory stream grows and fills gaps with zeros, and that errors
 * raise exceptions with French messages carrying the system's reason. They also check that write
 * failures report errno both through WriteError and through the exception, and that positions go
 * past 32 bits. Further tests check that failed seeks leave the position alone, that the file
 * stream's remembered position matches the descriptor, and that CopyFrom with count 0 copies the
 * whole source.
 */
#include "vcl/Streams.h"
#include "support/TempDir.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace vcl;
using testsupport::TempDir;

namespace {

TEST(MemoryStream, GrowsSeeksAndFillsGapsWithZeros) {
    TMemoryStream s;
    s.WriteBuffer("abc", 3);
    // The stream holds 3 bytes, so writing one byte at position 6 makes it 7 bytes long, with
    // bytes 3 to 5 zeroed as the memcmp checks.
    s.SetPosition(6);
    s.WriteBuffer("z", 1);
    EXPECT_EQ(s.Size(), 7);
    EXPECT_EQ(std::memcmp(s.Memory(), "abc\0\0\0z", 7), 0);
    s.SetPosition(1);
    char two[2];
    s.ReadBuffer(two, 2);
    EXPECT_EQ(std::string(two, 2), "bc");
    // soEnd counts from the size 7, so an offset of -1 lands on 6.
    EXPECT_EQ(s.Seek(-1, TSeekOrigin::soEnd), 6);
    // Shrinking to 2 pulls position 6 back to the new end, so Read returns 0 and ReadBuffer, which
    // needs the full count, throws.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    char rest[4];
    EXPECT_EQ(s.Read(rest, 4), 0);
    EXPECT_THROW(s.ReadBuffer(rest, 1), EReadError);
}

TEST(FileStream, ReportsFailuresInTheFrameworksWords) {
    TempDir dir;
    // Joining the folder with a name yields a std::string path inside the temporary folder.
    std::string missing = dir / "none.bin";
    try {
        TFileStream s(missing, fmOpenRead);
        FAIL();
    } catch (const EFOpenError& e) {
        // The message quotes the path and appends the system's text for ENOENT.
        EXPECT_EQ(e.Message(),
                  "Impossible d'ouvrir le fichier \"" + missing + "\". No such file or directory");
    }
    try {
        TFileStream s(dir / "no/such/folder.bin", fmCreate);
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message().rfind("Impossible de créer le fichier \"", 0), 0u);
    }
    // Opening a directory for reading must fail with EFOpenError as well.
    EXPECT_THROW(TFileStream(dir.Path(), fmOpenRead), EFOpenError); // a folder is no file
    try {
        TMemoryStream m;
        // An empty stream cannot supply one byte, so ReadBuffer raises EReadError with its fixed
        // message.
        m.ReadBuffer(nullptr, 1);
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Erreur de lecture du flux");
    }
}

// A write that fails outright (a full device) or comes up short (the file size limit takes what
// fits, then refuses: EFBIG) says the system's reason, in the stream's error and to the caller.
TEST(FileStream, AFailedOrShortWriteKeepsTheSystemsReason) {
    TempDir dir;
    struct Case {
        const char* what;
        std::string path;
        rlim_t allowed; // RLIM_INFINITY: no limit
        std::int64_t written;
        int error;
    } cases[] = {
        {"full device", "/dev/full", RLIM_INFINITY, -1, ENOSPC},
        {"short", dir / "short.bin", 1000, 1000, EFBIG},
        {"nothing fits", dir / "none.bin", 0, -1, EFBIG},
    };
    const std::string bytes(5000, 'x');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int64_t written = 0;
        std::string message;
        int reason = 0, raised = 0;
        {
            // The limit is declared before the stream, so the stream is destroyed first and the
            // file is closed while the limit still holds.
            const testsupport::FileSizeLimit limit(c.allowed);
            TFileStream s(c.path, c.path == "/dev/full" ? fmOpenWrite : fmCreate);
            // Write returns the count that fitted (1000 in the short case) or -1, instead of
            // throwing, and WriteError keeps the errno.
            written = s.Write(bytes.data(), 5000);
            reason = s.WriteError();
            try {
                // WriteBuffer must throw an EWriteError carrying the same errno as WriteError.
                s.WriteBuffer(bytes.data(), 5000);
            } catch (const EWriteError& e) {
                message = e.Message();
                raised = e.ErrorNumber();
            }
        }
        EXPECT_EQ(written, c.written);
        EXPECT_EQ(reason, c.error);
        EXPECT_EQ(raised, c.error);
        EXPECT_EQ(message, "Erreur d'écriture du flux : " + SysErrorMessage(c.error));
    }
    // With no limit in force, the full 5000 bytes go through and WriteError stays 0.
    TFileStream whole(dir / "whole.bin", fmCreate);
    EXPECT_EQ(whole.Write(bytes.data(), 5000), 5000);
    EXPECT_EQ(whole.WriteError(), 0);
}

TEST(FileStream, PositionsPassFourGigabytes) {
    TempDir dir;
    TFileStream s(dir / "sparse.bin", fmCreate);
    // 5 GiB plus 3 is 5368709123, beyond what a 32-bit offset can hold.
    const std::int64_t far = (std::int64_t{5} << 30) + 3;
    EXPECT_EQ(s.Seek(far, TSeekOrigin::soBeginning), far);
    s.WriteBuffer("x", 1);
    EXPECT_EQ(s.Size(), far + 1);
    s.SetPosition(far);
    char c = 0;
    s.ReadBuffer(&c, 1);
    EXPECT_EQ(c, 'x');
}

TEST(Stream, ASeekThatCannotBeDoneRaisesAndLeavesThePosition) {
    TempDir dir;
    const std::string file = dir / "f.bin";
    {
        TFileStream s(file, fmCreate);
        s.WriteBuffer("0123456789", 10);
    }
    TFileStream f(file, fmOpenRead);
    TMemoryStream m;
    m.WriteBuffer("0123456789", 10);
    for (TStream* s : {static_cast<TStream*>(&f), static_cast<TStream*>(&m)}) {
        s->SetPosition(4);
        // Each failed seek throws and must leave the position at 4.
        EXPECT_THROW(s->SetPosition(-1), EStreamError);
        EXPECT_THROW(s->Seek(-5, TSeekOrigin::soCurrent), EStreamError);
        EXPECT_THROW(s->Seek(-11, TSeekOrigin::soEnd), EStreamError);
        // The next read comes from where the stream stood, not from before its start.
        char c = 0;
        s->ReadBuffer(&c, 1);
        EXPECT_EQ(c, '4');
    }
    m.SetPosition(1);
    // Position 1 plus INT64_MAX would overflow, so the seek throws and the position stays 1.
    EXPECT_THROW(m.Seek(INT64_MAX, TSeekOrigin::soCurrent), EStreamError);
    EXPECT_EQ(m.Position(), 1);
}

// The position a file stream remembers is the descriptor's own after every kind of move, and
// its size is the file's, also when another descriptor grew the file meanwhile.
TEST(FileStream, RemembersThePositionTheDescriptorHas) {
    TempDir dir;
    const std::string file = dir / "f.bin";
    TFileStream s(file, fmCreate);
    char buffer[16] = {};
    struct Step {
        const char* what;
        std::function<void()> run;
        std::int64_t position;
    };
    const Step steps[] = {
        {"write", [&] { s.WriteBuffer("0123456789", 10); }, 10},
        {"seek back", [&] { s.SetPosition(3); }, 3},
        {"read", [&] { s.ReadBuffer(buffer, 4); }, 7},
        {"same place", [&] { s.SetPosition(7); }, 7},
        {"from here", [&] { s.Seek(-2, TSeekOrigin::soCurrent); }, 5},
        {"from the end", [&] { s.Seek(-1, TSeekOrigin::soEnd); }, 9},
        {"read past the end", [&] { EXPECT_EQ(s.Read(buffer, 16), 1); }, 10},
        {"past the end", [&] { s.SetPosition(20); }, 20},
        {"write there", [&] { s.WriteBuffer("x", 1); }, 21},
        {"cut", [&] { s.SetSize(15); }, 15},
        {"failed seek", [&] { EXPECT_THROW(s.SetPosition(-1), EStreamError); }, 15},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        EXPECT_EQ(s.Position(), step.position);
        // Calling lseek with offset 0 from SEEK_CUR reads the descriptor's own offset without
        // moving it.
        EXPECT_EQ(::lseek(s.Handle(), 0, SEEK_CUR), step.position);
    }
    EXPECT_EQ(s.Size(), 15);
    {
        // A second descriptor grows the file to 101 bytes, and s.Size must report that, not a
        // remembered size, while its position stays 15.
        TFileStream other(file, fmOpenReadWrite);
        other.SetPosition(100);
        other.WriteBuffer("y", 1);
    }
    EXPECT_EQ(s.Size(), 101);
    EXPECT_EQ(s.Position(), 15);
}

TEST(Stream, CopyFromZeroCopiesTheWholeSource) {
    TMemoryStream source, target;
    source.WriteBuffer("hello world", 11);
    source.SetPosition(5);
    // A count of 0 copies from the start whatever the position (here 5), so all 11 bytes go.
    EXPECT_EQ(target.CopyFrom(source, 0), 11);
    source.SetPosition(6);
    // A nonzero count copies from the current position, here the 5 bytes "world".
    EXPECT_EQ(target.CopyFrom(source, 5), 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target.Memory()), 16), "hello worldworld");
    source.SetPosition(10);
    // From position 10 only one byte is left, so asking for 5 raises EReadError.
    EXPECT_THROW(target.CopyFrom(source, 5), EReadError);
}

} // namespace
