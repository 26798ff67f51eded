/*
 * Turns a chart description into file bytes. ParseChartText() reads one statement per line into a
 * ChartSource. WriteChart() serializes that source as the raw header, then the bodies of
 * difficulties 0, 1 and 2, then the cover and the thumbnail. Header counts and body offsets are
 * recomputed unless a notes, packages or body statement set the matching keep flag. A "tag match"
 * statement is applied only after every line is read.
 */
#include "Game/ChartWriter.h"

#include "Game/ChartRecords.h"
#include "Game/ChartTag.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

void Put(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const uint8_t* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

template <typename T>
void PutValue(std::vector<uint8_t>& out, T v)
{
    // The value's in-memory bytes are appended, so each field is written in host byte order and
    // with the width of T.
    Put(out, &v, sizeof v);
}

bool ParseInt(const std::string& s, int64_t* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    // Base 0 reads "0x" as hex and a leading 0 as octal, and anything else as decimal.
    long long v = std::strtoll(s.c_str(), &end, 0);
    // The whole token must be consumed, so "12a" is refused rather than read as 12.
    if (*end != 0)
        return false;
    *out = v;
    return true;
}

bool ParseFloat(const std::string& s, float* out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    *out = std::strtof(s.c_str(), &end);
    return *end == 0;
}

bool ParseEvent(const std::string& tok, bool floatChannel, uint32_t* out)
{
    // "." is an empty slot in every channel; WriteChart() does not count a zero event as a note.
    if (tok == ".") {
        *out = 0;
        return true;
    }
    if (floatChannel) {
        float f;
        if (!ParseFloat(tok, &f))
            return false;
        *out = ChartFloatEvent(f);
        return true;
    }
    uint32_t flags = 0;
    std::string num = tok;
    // rfind with position 0 is a prefix test. "ls" sets only the long bit, so EventKind gives 2
    // (long start). "le" adds the no-sound bit, so the kind is 3 (long end).
    if (tok.rfind("ls", 0) == 0) {
        flags = chart::kLongBit;
        num = tok.substr(2);
    } else if (tok.rfind("le", 0) == 0) {
        flags = chart::kLongBit | chart::kNoSoundBit;
        num = tok.substr(2);
    } else if (tok[0] == 's') {
        num = tok.substr(1);
    } else if (tok[0] == 'b') {
        flags = chart::kBankBit;
        num = tok.substr(1);
    }
    int64_t v;
    if (!ParseInt(num, &v) || v < 0 || v > 0xFFFFFFFFll)
        return false;
    // With a prefix, the number must fit the 12-bit sample field, so "ls4096" is refused. A bare
    // number is taken as the whole 32-bit word, flag bits included.
    if (flags && v > 0xFFF)
        return false;
    *out = static_cast<uint32_t>(v) | flags;
    return true;
}

} // namespace

ChartSource::ChartSource()
{
    // Zeroing first leaves every text, count and offset at 0; then the song id, signature, version
    // and tempo get their defaults. The signature copy includes the terminating zero.
    std::memset(&header, 0, sizeof header);
    header.songId = 8888;
    std::memcpy(header.signature, "kvn", 4);
    header.version = 2.9f;
    header.bpm = 120.0f;
}

void ChartSource::SetText(char* field, size_t size, const std::string& text)
{
    // The field is zero-filled and receives at most size bytes, so a text of exactly size bytes
    // has no terminating zero.
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size));
}

uint32_t ChartFloatEvent(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

std::vector<uint8_t> WriteChart(const ChartSource& source)
{
    ChartHeader h = source.header;
    std::vector<uint8_t> bodies[3];
    for (int d = 0; d < 3; ++d) {
        int32_t notes = 0;
        for (const ChartPackage& p : source.body[d]) {
            // Each package is written as measure (32 bits), channel (16 bits), event count (16
            // bits), then that many 32-bit events; the count is cut to 16 bits.
            PutValue(bodies[d], p.measure);
            PutValue(bodies[d], p.channel);
            PutValue(bodies[d], static_cast<uint16_t>(p.events.size()));
            for (uint32_t e : p.events) {
                PutValue(bodies[d], e);
                // Only lane channels 2..8 count, and only nonzero events. For example, channel 3
                // with events s5 . ls7 adds 2 notes.
                if (p.channel >= 2 && p.channel <= 8 && e != 0)
                    ++notes;
            }
        }
        if (!source.keepNoteCount[d])
            h.noteCount[d] = notes;
        if (!source.keepPackageCount[d])
            h.packageCount[d] = static_cast<int32_t>(source.body[d].size());
    }
    // Bodies are laid out right after the header, in difficulty order. For example, a 24-byte body
    // 0 puts body 1 at sizeof(ChartHeader) + 24. A kept offset is written as given, but the bytes
    // still go where this running offset says.
    size_t offset = sizeof(ChartHeader);
    for (int d = 0; d < 3; ++d) {
        if (!source.keepBodyOffset[d])
            h.bodyOffset[d] = static_cast<int32_t>(offset);
        offset += bodies[d].size();
    }
    // A real picture replaces the filler count: its own size is used, and coverBytes or thumbBytes
    // is ignored.
    const size_t coverSize = source.cover.empty() ? source.coverBytes : source.cover.size();
    const size_t thumbSize = source.thumb.empty() ? source.thumbBytes : source.thumb.size();
    h.coverSize = static_cast<int32_t>(coverSize);
    // The cover starts right after the last body; with no cover, its offset is 0.
    h.coverOffset = coverSize ? static_cast<int32_t>(offset) : 0;
    h.thumbSize = static_cast<int32_t>(thumbSize);

    // The header goes out as the raw struct bytes, padding included, exactly as ChartHeader lies
    // in memory.
    const uint8_t* head = reinterpret_cast<const uint8_t*>(&h);
    std::vector<uint8_t> out(head, head + sizeof h);
    for (auto& b : bodies)
        Put(out, b.data(), b.size());
    // Missing pictures are filled with coverBytes bytes of 0xCC and thumbBytes bytes of 0xDD.
    if (source.cover.empty())
        out.insert(out.end(), source.coverBytes, 0xCC);
    else
        out.insert(out.end(), source.cover.begin(), source.cover.end());
    if (source.thumb.empty())
        out.insert(out.end(), source.thumbBytes, 0xDD);
    else
        out.insert(out.end(), source.thumb.begin(), source.thumb.end());
    return out;
}

bool ParseChartText(const std::string& text, ChartSource* out, std::string* error)
{
    // Everything is built in a local source, so *out is left untouched when any line fails.
    ChartSource src;
    ChartHeader& h = src.header;
    bool tagMatch = false;
    int difficulty = 0;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        if (error)
            *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(lines, line)) {
        // Lines are counted from 1, including blank and comment-only lines, so the line number in
        // an error matches the text.
        ++number;
        size_t hash = line.find('#');
        // A '#' anywhere ends the line, including one inside a title or artist text.
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream in(line);
        std::string key;
        if (!(in >> key))
            continue;
        std::string rest;
        // The rest of the line, trimmed of spaces, tabs and a trailing '\r', is used verbatim by
        // the text statements, so titles can hold inner spaces. args is the same rest split at
        // whitespace.
        std::getline(in, rest);
        size_t first = rest.find_first_not_of(" \t");
        rest = first == std::string::npos ? "" : rest.substr(first);
        while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
            rest.pop_back();
        std::vector<std::string> args;
        {
            std::istringstream a(rest);
            std::string tok;
            while (a >> tok)
                args.push_back(tok);
        }
        auto ints = [&](size_t n, int64_t* v) {
            // The argument count must be exactly n; extra numbers are an error, not ignored.
            if (args.size() != n)
                return false;
            for (size_t i = 0; i < n; ++i) {
                if (!ParseInt(args[i], &v[i]))
                    return false;
            }
            return true;
        };
        int64_t v[3];
        float f;
        if (key == "songid") {
            if (!ints(1, v))
                return fail("songid needs a number");
            h.songId = static_cast<int32_t>(v[0]);
        } else if (key == "genre") {
            if (!ints(1, v) || v[0] < 0 || v[0] > 0xFFFF)
                return fail("genre needs a number");
            h.genre = static_cast<uint16_t>(v[0]);
        } else if (key == "version" || key == "bpm") {
            if (args.size() != 1 || !ParseFloat(args[0], &f))
                return fail(key + " needs a number");
            (key == "version" ? h.version : h.bpm) = f;
        } else if (key == "title") {
            src.SetText(h.title, sizeof h.title, rest);
        } else if (key == "artist") {
            src.SetText(h.artist, sizeof h.artist, rest);
        } else if (key == "noter") {
            src.SetText(h.noter, sizeof h.noter, rest);
        } else if (key == "sample") {
            src.SetText(h.sampleFile, sizeof h.sampleFile, rest);
        } else if (key == "signature") {
            src.SetText(h.signature, sizeof h.signature, rest);
        } else if (key == "level" || key == "seconds" || key == "limit") {
            if (!ints(3, v))
                return fail(key + " needs three numbers");
            for (int d = 0; d < 3; ++d) {
                // The three values go to difficulties 0, 1 and 2 in order; levels are cut to 16
                // bits.
                if (key == "level")
                    h.level[d] = static_cast<uint16_t>(v[d]);
                else if (key == "seconds")
                    h.seconds[d] = static_cast<int32_t>(v[d]);
                else
                    h.limitCount[d] = static_cast<int32_t>(v[d]);
            }
        } else if (key == "tag") {
            if (args.size() == 1 && args[0] == "match") {
                // "tag match" is only noted here, so the final song id and version decide the tag
                // whatever the line order, and it replaces any explicit tag.
                tagMatch = true;
            } else if (ints(2, v)) {
                h.tagStamp = static_cast<uint16_t>(v[0]);
                h.tagCheck = static_cast<uint16_t>(v[1]);
            } else {
                return fail("tag needs STAMP CHECK or match");
            }
        } else if (key == "notes" || key == "packages" || key == "body") {
            // The difficulty must be 0..2; setting a value also sets the keep flag, so
            // WriteChart() writes the given value instead of computing one.
            if (!ints(2, v) || v[0] < 0 || v[0] > 2)
                return fail(key + " needs a difficulty and a number");
            int d = static_cast<int>(v[0]);
            if (key == "notes") {
                h.noteCount[d] = static_cast<int32_t>(v[1]);
                src.keepNoteCount[d] = true;
            } else if (key == "packages") {
                h.packageCount[d] = static_cast<int32_t>(v[1]);
                src.keepPackageCount[d] = true;
            } else {
                h.bodyOffset[d] = static_cast<int32_t>(v[1]);
                src.keepBodyOffset[d] = true;
            }
        } else if (key == "cover" || key == "thumb") {
            if (!ints(1, v) || v[0] < 0 || v[0] > (1 << 24))
                return fail(key + " needs a byte count");
            (key == "cover" ? src.coverBytes : src.thumbBytes) = static_cast<uint32_t>(v[0]);
        } else if (key == "difficulty") {
            // The difficulty stays in force for every later pkg line until the next difficulty
            // statement; it starts at 0.
            if (!ints(1, v) || v[0] < 0 || v[0] > 2)
                return fail("difficulty must be 0, 1 or 2");
            difficulty = static_cast<int>(v[0]);
        } else if (key == "pkg") {
            if (args.size() < 2)
                return fail("pkg needs MEASURE CHANNEL and events");
            int64_t m, c;
            if (!ParseInt(args[0], &m) || !ParseInt(args[1], &c) || c < 0 || c > 0xFFFF)
                return fail("pkg needs MEASURE CHANNEL and events");
            ChartPackage p;
            p.measure = static_cast<int32_t>(m);
            p.channel = static_cast<uint16_t>(c);
            for (size_t i = 2; i < args.size(); ++i) {
                uint32_t e;
                // Channels 0 and 1 take float events; every other channel takes integers or the s,
                // ls, le and b forms.
                if (!ParseEvent(args[i], c <= 1, &e))
                    return fail("bad event '" + args[i] + "'");
                p.events.push_back(e);
            }
            src.body[difficulty].push_back(std::move(p));
        } else {
            return fail("unknown statement '" + key + "'");
        }
    }
    if (tagMatch)
        ChartTagRule::Current().Apply(&h);
    *out = std::move(src);
    return true;
}
