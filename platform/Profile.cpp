/*
 * Reads and edits INI-style profile files. The constructor reads the whole file, turns its
 * encoding into UTF-8 and splits it into Line records, each holding its original text plus a kind,
 * name and value. Lookups search those records, comparing names without regard to ASCII case.
 * WriteString edits the record list, and Save writes every record's text back, so lines that were
 * not touched keep their comments, spacing and quoting. Each free function builds a fresh
 * ProfileFile, so every call reads the file again.
 */
#include "platform/Profile.h"

#include "platform/UniqueFd.h"

#include "platform/AtomicFile.h"
#include "platform/CodePages.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Only ASCII A–Z are folded, so bytes of other UTF-8 letters must match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// Newlines are not stripped here, since the constructor has already split on them.
std::string_view TrimBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool IsQuote(char c) {
    return c == '"' || c == '\'';
}

// Reads strip blanks and one pair of enclosing quotes; a value that would lose something that
// way is written inside quotes, so every value reads back exactly as written.
std::string Quoted(std::string_view v) {
    // A value such as " a" would lose its leading space when read back, so it is quoted.
    bool blankEdge = !v.empty() && (TrimBlanks(v).size() != v.size());
    // The value 'x' with its quotes would read back as x, so it becomes "'x'" and the reader
    // strips only the outer pair.
    bool quotedEdge = v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front();
    if (!blankEdge && !quotedEdge)
        return std::string(v);
    std::string quoted;
    quoted.reserve(v.size() + 2);
    quoted += '"';
    quoted += v;
    quoted += '"';
    return quoted;
}

// Cuts text to at most limit bytes without splitting a UTF-8 sequence.
std::string Cut(std::string_view text, std::size_t limit) {
    // Here text[n] is in range, because text.size() > limit. For "é" (two bytes) with limit 1,
    // text[1] is a continuation byte, so n falls to 0 and the result is empty.
    if (text.size() <= limit)
        return std::string(text);
    std::size_t n = limit;
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    return std::string(text.substr(0, n));
}

} // namespace

ProfileFile::ProfileFile(std::string fileName) : fileName_(std::move(fileName)) {
    std::string contents;
    UniqueFd fd(::open(fileName_.c_str(), O_RDONLY | O_CLOEXEC));
    // A missing file is an empty profile. Any other open or read failure is kept in readError_, so
    // that Save refuses to overwrite a file it could not read.
    if (!fd) {
        if (errno != ENOENT)
            readError_ = errno;
    } else {
        char buffer[16384];
        for (;;) {
            ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
            // An interrupted read is retried; any other error ends the reading with what was read
            // so far.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                readError_ = errno;
            if (n <= 0)
                break;
            contents.append(buffer, static_cast<std::size_t>(n));
        }
    }
    // Files edited or written on Windows: a byte-order mark says UTF-8 or UTF-16 (Notepad's
    // "UTF-8" and "Unicode"); a file that is not UTF-8 otherwise comes from the Windows
    // program, whose code page it keeps. Each is read as such, and written back in UTF-8.
    if (contents.starts_with("\xEF\xBB\xBF"))
        contents.erase(0, 3);
    else if (contents.starts_with("\xFF\xFE") || contents.starts_with("\xFE\xFF"))
        contents = Utf16ToUtf8(std::string_view(contents).substr(2), contents[0] == '\xFE');
    else if (!IsUtf8(contents))
        contents = WindowsToUtf8(contents);
    // A last line without a newline is still taken. A final newline adds no empty line, since
    // start then equals the size: "a\nb\n" gives two lines.
    std::size_t start = 0;
    while (start < contents.size()) {
        std::size_t end = contents.find('\n', start);
        std::string_view raw(contents.data() + start,
                             (end == std::string::npos ? contents.size() : end) - start);
        start = end == std::string::npos ? contents.size() : end + 1;
        // CRLF line ends become plain lines; Save writes them back with LF only.
        if (!raw.empty() && raw.back() == '\r')
            raw.remove_suffix(1);
        Line line;
        line.text = std::string(raw);
        std::string_view t = TrimBlanks(raw);
        // The name lies between '[' and the first ']'; without a ']' the rest of the line is the
        // name, and text after ']' is ignored.
        if (!t.empty() && t.front() == '[') {
            auto close = t.find(']');
            line.kind = Line::Section;
            line.name = std::string(TrimBlanks(
                t.substr(1, close == std::string_view::npos ? t.size() - 1 : close - 1)));
        } else if (!t.empty() && t.front() != ';') {
            // A line with no '=' is still an entry: its name is the whole trimmed line and its
            // value is empty.
            auto eq = t.find('=');
            line.kind = Line::Entry;
            line.name = std::string(TrimBlanks(t.substr(0, eq)));
            if (eq != std::string_view::npos) {
                std::string_view v = TrimBlanks(t.substr(eq + 1));
                // A value enclosed in matching quotes is read without them.
                if (v.size() >= 2 && IsQuote(v.front()) && v.back() == v.front())
                    v = v.substr(1, v.size() - 2);
                line.value = std::string(v);
            }
        }
        // Comments and blank lines are kept as well, so Save reproduces them.
        lines_.push_back(std::move(line));
    }
}

// The lines inside section lie between its header and end; header is npos when it is missing.
ProfileFile::Range ProfileFile::FindSection(std::string_view section) const {
    // The first header with a matching name wins, and the section ends at the next header of any
    // name. A later duplicate section is never seen, and the last section runs to the end of the
    // file.
    Range r{std::string::npos, lines_.size()};
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind != Line::Section)
            continue;
        if (r.header != std::string::npos) {
            r.end = i;
            return r;
        }
        if (SameName(lines_[i].name, section))
            r.header = i;
    }
    return r;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key,
                                   std::string_view fallback, std::size_t size) const {
    // size counts a terminating NUL, as with a C buffer: size 5 gives at most 4 bytes, and 0 or 1
    // gives an empty string. The fallback is cut the same way, and the first matching entry wins.
    std::size_t limit = size == 0 ? 0 : size - 1;
    Range r = FindSection(section);
    if (r.header != std::string::npos)
        for (std::size_t i = r.header + 1; i < r.end; ++i)
            if (lines_[i].kind == Line::Entry && SameName(lines_[i].name, key))
                return Cut(lines_[i].value, limit);
    return Cut(fallback, limit);
}

std::vector<std::string> ProfileFile::KeyNames(std::string_view section, std::size_t size) const {
    std::vector<std::string> names;
    Range r = FindSection(section);
    // For size 10, room is 9. "abc" takes 4, leaving 5; "defgh" is cut to 4 bytes, which takes the
    // remaining 5, so the loop stops at 4+5+1 = 10 bytes.
    if (r.header == std::string::npos || size < 2)
        return names;
    // Each name takes its length plus a NUL; the list ends with a second NUL.
    std::size_t room = size - 1;
    for (std::size_t i = r.header + 1; i < r.end && room > 1; ++i) {
        if (lines_[i].kind != Line::Entry)
            continue;
        std::string name = Cut(lines_[i].name, room - 1);
        room -= name.size() + 1;
        names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> ProfileFile::SectionNames() const {
    std::vector<std::string> names;
    for (const auto& line : lines_)
        if (line.kind == Line::Section)
            names.push_back(line.name);
    return names;
}

// With no key, the whole section is deleted; with no value, the key is deleted. *changed tells the
// caller whether lines_ was altered, so that Save can be skipped.
bool ProfileFile::WriteString(std::string_view section, std::optional<std::string_view> key,
                              std::optional<std::string_view> value, bool* changed) {
    if (changed)
        *changed = false;
    if (section.empty()) {
        errno = EINVAL;
        return false;
    }
    Range r = FindSection(section);
    auto entry = [&](std::string name, std::string_view v) {
        Line l;
        l.kind = Line::Entry;
        l.name = std::move(name);
        l.value = std::string(v);
        l.text = l.name + "=" + Quoted(v);
        return l;
    };
    auto at = [&](std::size_t i) { return lines_.begin() + static_cast<std::ptrdiff_t>(i); };
    if (!key) {
        if (r.header == std::string::npos)
            return true;
        // Removes the header and every line up to the next header, comments included.
        lines_.erase(at(r.header), at(r.end));
    } else if (r.header == std::string::npos) {
        if (!value)
            return true;
        Line header;
        header.kind = Line::Section;
        header.name = std::string(section);
        header.text = "[" + header.name + "]";
        // A new section goes at the end of the file.
        lines_.push_back(std::move(header));
        lines_.push_back(entry(std::string(*key), *value));
    } else {
        std::size_t found = std::string::npos;
        for (std::size_t i = r.header + 1; i < r.end && found == std::string::npos; ++i)
            if (lines_[i].kind == Line::Entry && SameName(lines_[i].name, *key))
                found = i;
        if (found != std::string::npos) {
            // The entry's text is rebuilt, so any spacing of the old line is lost.
            if (value)
                lines_[found] = entry(lines_[found].name, *value); // the stored spelling stays
            else
                lines_.erase(at(found));
        } else if (value) {
            // Append after the section's last entry, before any blank lines that close it.
            std::size_t last = r.end;
            // Given [s], a=1, blank, blank, [t], r.end is 4 and last falls to 2, so the new entry
            // follows a=1.
            while (last > r.header + 1 && lines_[last - 1].kind == Line::Other &&
                   TrimBlanks(lines_[last - 1].text).empty())
                --last;
            lines_.insert(at(last), entry(std::string(*key), *value));
        } else {
            return true;
        }
    }
    if (changed)
        *changed = true;
    return true;
}

bool ProfileFile::Save() const {
    // The file is not rewritten when its existing contents could not be read in full.
    if (readError_ != 0) {
        errno = readError_;
        return false;
    }
    // Every line, the last one included, ends with '\n', and the text is written in UTF-8 whatever
    // its encoding was when read.
    std::string contents;
    for (const auto& line : lines_) {
        contents += line.text;
        contents += '\n';
    }
    return ReplaceFileContents(fileName_, contents, 0600);
}

std::string GetPrivateProfileString(std::string_view section, std::string_view key,
                                    std::string_view fallback, std::size_t size,
                                    const std::string& fileName) {
    return ProfileFile(fileName).GetString(section, key, fallback, size);
}

std::vector<std::string> GetPrivateProfileKeyNames(std::string_view section, std::size_t size,
                                                   const std::string& fileName) {
    return ProfileFile(fileName).KeyNames(section, size);
}

std::vector<std::string> GetPrivateProfileSectionNames(const std::string& fileName) {
    return ProfileFile(fileName).SectionNames();
}

bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                               std::optional<std::string_view> value, const std::string& fileName) {
    ProfileFile file(fileName);
    bool changed = false;
    if (!file.WriteString(section, key, value, &changed))
        return false;
    // Nothing is written when nothing changed, for example when deleting a key that does not
    // exist.
    return !changed || file.Save();
}

} // namespace platform
