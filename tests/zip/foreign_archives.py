#!/usr/bin/env python3
"""Archives shaped as other writers leave them, for the engine's tests and the fuzz seeds.

Usage: foreign_archives.py OUTPUT_FOLDER [--large]

Each file is built record by record (or by Python's zipfile and patched), so the test knows
what every byte says: wrapped entry counts, bytes after the end record or before the first
entry, stray records, size fields that are not Zip64 markers, methods and encryptions the
engine does not decode, names with control characters. --large also writes the 4 GiB entry
(4 MiB on disk).
"""
import os
import struct
import sys
import zipfile
import zlib

LOCAL, CENTRAL, END = 0x04034B50, 0x02014B50, 0x06054B50
# 1990-01-01 00:00 as DOS time and date: far from every extended timestamp below.
DOS_TIME, DOS_DATE = 0, (10 << 9) | (1 << 5) | 1
# 2020-05-05 12:34:56 UTC, the time the directory's extended timestamps give.
UT_TIME = 1588682096
UNIX, DOS = 3, 0


def ut_extra(mtime=UT_TIME):
    return struct.pack('<HHBI', 0x5455, 5, 1, mtime)


class Entry:
    def __init__(self, name, data=b'', method=0, packed=None, crc=None, size=None,
                 flags=0, version=20, host=UNIX, attr=0o100644 << 16, extra=b'', comment=b'',
                 local_extra=None):
        self.name = name if isinstance(name, bytes) else name.encode()
        self.packed = data if packed is None else packed
        self.crc = zlib.crc32(data) if crc is None else crc
        self.size = len(data) if size is None else size
        self.method, self.flags, self.version = method, flags, version
        self.host, self.attr, self.extra, self.comment = host, attr, extra, comment
        self.local_extra = extra if local_extra is None else local_extra

    def local(self):
        return struct.pack('<IHHHHHIIIHH', LOCAL, self.version, self.flags, self.method,
                           DOS_TIME, DOS_DATE, self.crc, len(self.packed) & 0xFFFFFFFF,
                           self.size & 0xFFFFFFFF, len(self.name),
                           len(self.local_extra)) + self.name + self.local_extra

    def central(self, offset):
        return struct.pack('<IHHHHHHIIIHHHHHII', CENTRAL, (self.host << 8) | 30, self.version,
                           self.flags, self.method, DOS_TIME, DOS_DATE, self.crc,
                           len(self.packed) & 0xFFFFFFFF, self.size & 0xFFFFFFFF,
                           len(self.name), len(self.extra), len(self.comment), 0, 0,
                           self.attr, offset) + self.name + self.extra + self.comment


def deflated(data):
    c = zlib.compressobj(6, zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def build(entries, count=None, gap=b'', comment=b''):
    """The archive's bytes and the end record's position; count overrides the entries'
    number in the end record (taken modulo 65,536 as a 16-bit writer does)."""
    parts, offsets, at = [], [], 0
    for e in entries:
        offsets.append(at)
        parts += [e.local(), e.packed]
        at += len(parts[-2]) + len(e.packed)
    body = b''.join(parts)
    directory = b''.join(e.central(o) for e, o in zip(entries, offsets))
    n = (len(entries) if count is None else count) & 0xFFFF
    end = struct.pack('<IHHHHIIH', END, 0, 0, n, n, len(directory), len(body),
                      len(comment)) + comment
    return body + directory + gap + end


def ux_extra(mtime=UT_TIME):
    """Info-ZIP's older Unix record as the directory holds it: access and modification time."""
    return struct.pack('<HHII', 0x5855, 8, mtime - 3600, mtime)


def timed_entries(times=ut_extra):
    """Four entries carrying the times and modes only the directory gives: a deflated file,
    an empty file stored without a data descriptor, a folder and a file in it."""
    hello = b'hello world\n' * 10
    return [
        Entry('hello.txt', hello, method=8, packed=deflated(hello), extra=times(),
              attr=0o100640 << 16),
        Entry('empty.txt', b'', extra=times(), attr=0o100600 << 16),
        Entry('dir/', b'', extra=times(), attr=(0o40755 << 16) | 0x10),
        Entry('dir/inner.txt', b'inner\n', extra=times(), attr=0o100644 << 16),
    ]


def zip64_without_values():
    """An entry whose header leaves its sizes and offset to a Zip64 record that is empty."""
    e = Entry('z.txt', b'zz\n', version=45, extra=struct.pack('<HH', 1, 0))
    body = e.local() + e.packed
    central = struct.pack('<IHHHHHHIIIHHHHHII', CENTRAL, (UNIX << 8) | 45, 45, 0, 0, DOS_TIME,
                          DOS_DATE, e.crc, 0xFFFFFFFF, 0xFFFFFFFF, len(e.name), len(e.extra), 0,
                          0, 0, e.attr, 0xFFFFFFFF) + e.name + e.extra
    return body + central + struct.pack('<IHHHHIIH', END, 0, 0, 1, 1, len(central), len(body), 0)


def directory_past_end():
    """An end record whose directory (size and offset) lies beyond the end of the file."""
    data = bytearray(build([Entry('a.txt', b'a\n'), Entry('b.txt', b'b\n')]))
    end = data.rfind(struct.pack('<I', END))
    struct.pack_into('<II', data, end + 12, 5000, len(data) + 1000)
    return bytes(data)


def many(n):
    return build([Entry('f%06d' % i, b'%d' % i) for i in range(n)])


def write(folder, name, data):
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def methods_archive(folder):
    """One entry per method or encryption the engine does not decode, beside a stored one."""
    text = b'the quick brown fox jumps over the lazy dog\n' * 40
    path = os.path.join(folder, 'methods.zip')
    with zipfile.ZipFile(path, 'w') as z:
        z.writestr('stored.txt', text)
        z.writestr(zipfile.ZipInfo('bzip2.txt'), text, compress_type=zipfile.ZIP_BZIP2)
        z.writestr(zipfile.ZipInfo('lzma.txt'), text, compress_type=zipfile.ZIP_LZMA)
    with open(path, 'rb') as f:
        data = f.read()
    # Methods Python does not write: data the engine must not try to decode, with a version
    # needed above 1.0, as their writers set it.
    crc = zlib.crc32(text)
    extra = [Entry('implode.txt', method=6, packed=b'\x0b' * 90, crc=crc, size=len(text),
                   version=10),
             Entry('zstd.txt', method=93, packed=b'\x28\xb5\x2f\xfd' + b'z' * 60, crc=crc,
                   size=len(text), version=63),
             Entry('xz.txt', method=95, packed=b'\xfd7zXZ\0' + b'x' * 60, crc=crc,
                   size=len(text), version=63),
             Entry('ppmd.txt', method=98, packed=b'p' * 70, crc=crc, size=len(text),
                   version=63),
             # AES: method 99, its real method in the 0x9901 record, and the encrypted flag.
             Entry('aes.txt', method=99, packed=b'a' * 70, crc=0, size=len(text), flags=1,
                   version=51, extra=struct.pack('<HHH2sBH', 0x9901, 7, 2, b'AE', 3, 8)),
             # PKWARE strong encryption: flag bits 0 and 6, a decryption header in front.
             Entry('strong.txt', method=8, packed=b's' * 70, crc=crc, size=len(text),
                   flags=0x41, version=62)]
    write(folder, 'methods-crafted.zip', build(extra))


def write_all(folder, large):
    os.makedirs(folder, exist_ok=True)
    base = build(timed_entries())
    write(folder, 'timed.zip', base)
    write(folder, 'trailing-junk.zip', base + bytes(range(0xA0, 0xB0)))
    # A trailer that begins like an end record, whose directory checks out nowhere.
    write(folder, 'trailing-signature.zip',
          base + struct.pack('<IHHHHIIH', END, 0, 0, 9, 9, 1000, 77, 3) + b'signed by me')
    write(folder, 'prefixed.zip', b'#!/bin/sh\necho self-extractor\nexit 0\n' + b'\0' * 64 + base)
    write(folder, 'count-low.zip', build(timed_entries(), count=2))
    write(folder, 'count-high.zip', build(timed_entries(), count=7))
    write(folder, 'gap-before-end.zip', build(timed_entries(), gap=b'\0'))
    # A Zip64 locator's signature right before a plain end record, inside the last entry's
    # comment, pointing at no Zip64 end record.
    stray = timed_entries()
    stray[-1].comment = struct.pack('<IIQI', 0x07064B50, 0, 123456, 1)
    write(folder, 'stray-locator.zip', build(stray))
    write(folder, 'folder-bits.zip', build([
        # Attributes 0xFFFF from a DOS host on a regular file (Info-ZIP's testfile-ef.zip).
        Entry('allbits.txt', b'all bits set\n', host=DOS, attr=0xFFFF),
        # The folder bit on an entry with data and a regular file's Unix mode.
        Entry('modefile.txt', b'a file\n', attr=(0o100644 << 16) | 0x10),
        # A folder named without "/" by its bits alone: no data and a folder's Unix mode.
        Entry('bitsfolder', b'', attr=(0o40755 << 16) | 0x10),
    ]))
    write(folder, 'control-names.zip', build([
        Entry(b'new\nline.txt', b'1'), Entry(b'tab\there.txt', b'2'),
        Entry(b'esc\x1b[31m.txt', b'3'), Entry(b'sub\x7f/del.txt', b'4')]))
    # A file entry with an empty name beside a good one.
    write(folder, 'empty-name.zip', build([Entry(b'', b'nameless\n'), Entry('ok.txt', b'ok\n')]))
    # A stored "n." and a damaged "n": a mask "n." selects both.
    write(folder, 'mask-lookalike.zip',
          build([Entry('n.', b'first'), Entry('n', b'second', crc=0x12345678)]))
    write(folder, 'many-70000.zip', many(70000))
    write(folder, 'many-65536.zip', many(65536))
    methods_archive(folder)
    # Names with leading separators, one or more, as some writers store full paths.
    write(folder, 'leading-slashes.zip', build([
        Entry('//tmp/moo', b'moo\n'), Entry('/tmp/one', b'one\n'), Entry('///deep//x', b'x\n')]))
    write(folder, 'old-unix-times.zip', build(timed_entries(ux_extra)))
    write(folder, 'zip64-without-values.zip', zip64_without_values())
    write(folder, 'directory-past-end.zip', directory_past_end())
    if large:
        write(folder, 'size-ffffffff.zip', size_ffffffff())


def size_ffffffff():
    """An entry of 4,294,967,295 zero bytes, deflated, whose size fields hold 0xFFFFFFFF and
    which has no Zip64 record (as Go's reader test makes one). A full flush resets the
    deflater, so every MiB after one compresses to the same bytes."""
    mib = 1 << 20
    c = zlib.compressobj(1, zlib.DEFLATED, -15)
    block = c.compress(bytes(mib)) + c.flush(zlib.Z_FULL_FLUSH)
    tail = c.compress(bytes(mib - 1)) + c.flush()
    packed = block * 4095 + tail
    crc = 0
    zero = bytes(mib)
    for _ in range(4095):
        crc = zlib.crc32(zero, crc)
    crc = zlib.crc32(bytes(mib - 1), crc)
    return build([Entry('big.bin', method=8, packed=packed, crc=crc, size=0xFFFFFFFF)])


if __name__ == '__main__':
    write_all(sys.argv[1], '--large' in sys.argv[2:])
