// Loading one difficulty of a chart file into a NoteChart: the header checks,
// the package walk that times every event, the lane-order transforms, the
// pairing of long notes and the loading of the chart's samples.
#include "Game/ChartTag.h"
#include "Game/NoteChart.h"

#include "Utility/FileStream.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>

using namespace chart;

namespace chart {

uint16_t VersionValue(float version)
{
    double v = std::ceil(static_cast<double>(version) * 10.0 - 0.9);
    if (!std::isfinite(v) || v < -2147483648.0 || v > 2147483647.0)
        return 0;
    return static_cast<uint16_t>(static_cast<int32_t>(v));
}

bool FieldEqualsNoCase(const char* a, size_t aSize, const char* b, size_t bSize)
{
    size_t la = FieldLength(a, aSize), lb = FieldLength(b, bSize);
    if (la != lb)
        return false;
    for (size_t i = 0; i < la; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool IsPlainSampleFile(const char* field, size_t size)
{
    size_t len = FieldLength(field, size);
    if (len == size || len < 4)
        return false;
    const char* end = field + len;
    for (const char* p = field; p < end;) {
        if (*p == '\\' || *p == '/')
            return false;
        p += plat::Cp936CharLen(p, end);
    }
    return std::strstr(field, "..") == nullptr;
}

} // namespace chart

namespace {

inline int32_t ReadI32(const uint8_t* p)
{
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint32_t ReadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint16_t ReadU16(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline float ReadF32(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

inline bool PositiveFinite(float v) { return v > 0.0f && std::isfinite(v); }

// Chart times are whole milliseconds in 32 bits; a time beyond that cannot
// be played and cannot be converted.
constexpr float kTimeLimit = 2147483520.0f;
constexpr int64_t kTickLimit = int64_t(1) << 30;

inline bool TimeFits(float t) { return t >= 0.0f && t < kTimeLimit; }

// floor() of a time already known to fit: times are never negative.
inline int32_t Whole(double t) { return static_cast<int32_t>(t); }

} // namespace

int NoteChart::Refuse(const char* reason)
{
    m_reason = reason;
    m_state = STATE_EMPTY;
    return 0;
}

int NoteChart::Load(const char* path, int32_t songId, int difficulty, int orderType, int seed)
{
    return Load(path, songId, difficulty, orderType, seed, ChartLoadOptions());
}

int NoteChart::Load(const char* path, int32_t songId, int difficulty, int orderType, int seed,
                    const ChartLoadOptions& options)
{
    if (!path)
        return Refuse("no chart path");
    if (difficulty < 0 || difficulty > 2)
        return Refuse("difficulty outside 0 to 2");
    uint8_t* raw = nullptr;
    const uint32_t size = ReadWholeFile(path, &raw);
    std::unique_ptr<uint8_t[]> bytes(raw);
    if (size == 0 || !bytes) {
        Clear();
        return Refuse("chart file cannot be read");
    }
    return LoadFromMemory(bytes.get(), size, path, songId, difficulty, orderType, seed, options);
}

int NoteChart::LoadFromMemory(const uint8_t* data, size_t size, const char* path, int32_t songId, int difficulty,
                              int orderType, int seed, const ChartLoadOptions& options)
{
    if (difficulty < 0 || difficulty > 2)
        return Refuse("difficulty outside 0 to 2");
    Clear();
    if (!data || size < sizeof(ChartHeader))
        return Refuse("file shorter than a chart header");
    std::memcpy(&m_header, data, sizeof(ChartHeader));

    if (!FieldEqualsNoCase(m_header.signature, sizeof m_header.signature, "kvn", 4))
        return Refuse("not a chart file (signature)");
    if (m_header.songId != (songId & 0x0FFFFFFF))
        return Refuse("song id differs");
    if (m_header.limitCount[difficulty] > 300)
        return Refuse("difficulty count above 300");

    if (VersionValue(m_header.version) >= 27 && ChartTagRule::Current().Matches(m_header))
        return Refuse("chart carries the tag");

    if (options.songListCheck && !ChartPassesSongList(m_header, difficulty))
        return Refuse("song list check failed");

    m_difficulty = difficulty;
    m_orderType = orderType;
    m_random.Seed(static_cast<uint32_t>(seed));
    for (int i = 0; i < kLaneCount; ++i)
        m_order[i] = (orderType == ORDER_MIRROR) ? 6 - i : i;
    if (orderType == ORDER_RANDOM || orderType == ORDER_RANDOM_MEASURE)
        ShuffleOrder(m_order);

    const int32_t body = m_header.bodyOffset[difficulty];
    if (body < 0 || size <= static_cast<size_t>(body))
        return Refuse("body offset outside the file");
    m_tempo.Clear();
    std::memset(m_bankFlags, 0, sizeof m_bankFlags);

    if (!WalkPackages(data, size))
        return 0;

    PairLongNotes();
    if (orderType == ORDER_RANDOM_MEASURE)
        RandomPerMeasure();

    if (options.loadSamples) {
        if (!path)
            return Refuse("no chart path");
        if (!LoadSamples(path, m_bankFlags))
            return Refuse("samples cannot be loaded");
    }

    SetCursors();
    m_state = STATE_LOADED;
    m_reason = "";
    return 1;
}

void NoteChart::ShuffleOrder(int* order)
{
    for (int i = 0; i < kLaneCount; ++i) {
        int r = m_random.Next() % kLaneCount;
        std::swap(order[r], order[i]);
    }
}

int NoteChart::WalkPackages(const uint8_t* data, size_t size)
{
    const int d = m_difficulty;
    const int32_t packages = m_header.packageCount[d];
    if (packages < 0)
        return Refuse("negative package count");
    float b = m_header.bpm;
    if (!PositiveFinite(b))
        return Refuse("header tempo is not a positive number");

    size_t pos = static_cast<size_t>(m_header.bodyOffset[d]);
    int32_t m = 0;        // measure counter
    int64_t T = 0;        // tick of the measure's start
    // The running time and the per-tick step are single precision; the sum
    // of the steps over a measure is kept in double, so that the ticks of a
    // measure add up to its length (a tempo package of zeros changes nothing).
    float t = 0.0f;       // time of the measure's start, ms
    int32_t tm = 0;       // floor(t)
    int32_t time[kTicksPerMeasure];
    int32_t i = 0;
    m_lastMeasure = 0;

    auto addMeasure = [&]() {
        m_measures.push_back({static_cast<uint32_t>(m), tm, static_cast<int32_t>(T), 0});
        m_tempo.AddPoint(tm, static_cast<int32_t>(T), b);
    };

    while (i < packages) {
        if (size - pos < 8)
            return Refuse("package past the end of the file");
        const int32_t M = ReadI32(data + pos);
        if (M < 0 || M > kMaxMeasure)
            return Refuse("measure number out of range");
        m_lastMeasure = std::max(m_lastMeasure, static_cast<int>(M));

        // Empty measures are full measures at the running tempo.
        while (m < M) {
            addMeasure();
            T += kTicksPerMeasure;
            t += 240000.0f / b;
            if (!TimeFits(t))
                return Refuse("chart time out of range");
            tm = Whole(t);
            ++m;
        }
        if (m > kMaxMeasure)
            return Refuse("measure number out of range");

        addMeasure();
        int64_t L = kTicksPerMeasure;
        float D = 240000.0f / b;
        {
            // t + k x step is the running sum of the steps, exactly, in double.
            const double step = 240000.0f / (b * 192.0f);
            const double u = t + kTicksPerMeasure * step;
            if (!TimeFits(static_cast<float>(u)) || !TimeFits(t + D))
                return Refuse("chart time out of range");
            for (int k = 0; k < kTicksPerMeasure; ++k)
                time[k] = Whole(t + k * step);
        }

        while (i < packages) {
            if (size - pos < 8)
                return Refuse("package past the end of the file");
            if (ReadI32(data + pos) != M)
                break;
            const uint16_t c = ReadU16(data + pos + 4);
            const uint16_t n = ReadU16(data + pos + 6);
            if (c >= 34)
                return Refuse("channel above 33");
            if (n == 0 || n > kTicksPerMeasure)
                return Refuse("package count outside 1 to 192");
            if ((size - pos - 8) / 4 < n)
                return Refuse("package events past the end of the file");
            const uint8_t* ev = data + pos + 8;
            const int s = kTicksPerMeasure / n;

            if (c == 0) {
                // A zero word reads as a full measure.
                float f = ReadU32(ev) == 0 ? 1.0f : ReadF32(ev);
                double len = std::floor(static_cast<double>(f) * 192.0 + 0.5);
                if (!(len >= 1.0) || len > static_cast<double>(kTickLimit))
                    return Refuse("measure length is not positive");
                L = static_cast<int64_t>(len);
            } else if (c == 1) {
                double u = t;
                float step = 240000.0f / (b * 192.0f);
                int k = 0;
                int limit = s;
                for (int j = 0; j < n; ++j) {
                    float v = ReadF32(ev + 4 * j);
                    if (v != 0.0f) {
                        if (!PositiveFinite(v))
                            return Refuse("tempo change is not a positive number");
                        b = v;
                        step = 240000.0f / (b * 192.0f);
                        if (!TimeFits(static_cast<float>(u)))
                            return Refuse("chart time out of range");
                        m_tempo.SetPoint(Whole(u), static_cast<int32_t>(T + k), b);
                    }
                    while (k < limit && k < L) {
                        if (!TimeFits(static_cast<float>(u)))
                            return Refuse("chart time out of range");
                        time[k] = Whole(u);
                        u += step;
                        ++k;
                    }
                    limit += s;
                    if (k >= L)
                        break;
                }
                if (!TimeFits(static_cast<float>(u)))
                    return Refuse("chart time out of range");
                D = static_cast<float>(u - t);
            } else if (c <= 8) {
                std::vector<NoteRecord>& lane = m_lanes[m_order[c - 2]];
                for (int j = 0; j < n; ++j) {
                    uint32_t e = ReadU32(ev + 4 * j);
                    if (e == 0)
                        continue;
                    lane.push_back({e, time[j * s], static_cast<int32_t>(T + j * s), 1, 0,
                                    static_cast<uint16_t>(m), 0, 0});
                }
            } else {
                const int bg = c - 9;
                m_highestBackground = std::max(m_highestBackground, bg);
                std::vector<BackgroundEvent>& list = m_background[bg];
                for (int j = 0; j < n; ++j) {
                    uint32_t e = ReadU32(ev + 4 * j);
                    if (e == 0)
                        continue;
                    list.push_back({static_cast<uint32_t>(time[j * s]), e});
                    // Only samples 1..1000 have a place in the bank's table.
                    const uint32_t sample = SampleNumber(e);
                    if ((e & kBankBit) && sample >= 1 && sample <= static_cast<uint32_t>(kBankSlots))
                        m_bankFlags[sample - 1] = 1;
                }
            }
            pos += 8 + 4 * static_cast<size_t>(n);
            ++i;
        }

        t += D;
        if (!TimeFits(t))
            return Refuse("chart time out of range");
        tm = Whole(t);
        T += L;
        if (T > kTickLimit)
            return Refuse("chart ticks out of range");
        ++m;
    }
    addMeasure();
    return 1;
}

void NoteChart::PairLongNotes()
{
    for (auto& lane : m_lanes) {
        std::vector<NoteRecord> kept;
        kept.reserve(lane.size());
        bool open = false;
        for (const NoteRecord& n : lane) {
            if (!(n.event & kLongBit)) {
                if (!open)
                    kept.push_back(n);
            } else if (IsLongStart(n.event)) {
                if (!open) {
                    kept.push_back(n);
                    open = true;
                }
            } else if (open) {
                kept.push_back(n);
                open = false;
            }
        }
        if (open)
            kept.pop_back();
        lane.swap(kept);
    }
}

void NoteChart::RandomPerMeasure()
{
    const int last = m_lastMeasure;
    std::vector<uint8_t> locked(static_cast<size_t>(last) + 1, 0);

    // A measure is locked when a long note is still open at its end, or when
    // one of its notes lies within 6 ticks of the next measure line: such a
    // measure keeps the lanes of the measure that follows it.
    for (const auto& lane : m_lanes) {
        for (size_t i = 0; i < lane.size(); ++i) {
            const NoteRecord& n = lane[i];
            if (n.measure <= last && static_cast<size_t>(n.measure) + 1 < m_measures.size()) {
                if (m_measures[n.measure + 1].tick - n.tick < 6)
                    locked[n.measure] = 1;
            }
            if (IsLongStart(n.event) && i + 1 < lane.size()) {
                for (int mm = n.measure; mm < lane[i + 1].measure && mm <= last; ++mm)
                    locked[mm] = 1;
            }
        }
    }
    for (int k = 1; k <= last; ++k) {
        if (locked[k - 1] && !locked[k]) {
            locked[k] = 1;
            ++k;
        }
    }

    std::vector<NoteRecord> moved[kLaneCount];
    size_t from[kLaneCount] = {};
    int order[kLaneCount];
    auto draw = [&]() {
        for (int j = 0; j < kLaneCount; ++j)
            order[j] = j;
        ShuffleOrder(order);
    };
    auto move = [&](int upTo) {
        for (int j = 0; j < kLaneCount; ++j) {
            const auto& lane = m_lanes[j];
            while (from[j] < lane.size() && lane[from[j]].measure <= upTo)
                moved[order[j]].push_back(lane[from[j]++]);
        }
    };
    // The walk: each free measure draws its own order and each locked run
    // one order for the whole run. After every stretch of free measures one
    // further order is drawn that moves none of the stretch's notes: it only
    // takes the random sequence on, so a locked run that follows takes the
    // draw after it. At the chart's end that further order is the last one
    // drawn and would take notes after the last measure; there are none, the
    // last measure being the highest one read.
    for (int j = 0; j < kLaneCount; ++j)
        order[j] = j;
    int mm = 0;
    while (mm <= last) {
        if (!locked[mm]) {
            while (mm <= last && !locked[mm]) {
                draw();
                move(mm);
                ++mm;
            }
            draw();
        } else {
            draw();
            while (mm <= last && locked[mm]) {
                move(mm);
                ++mm;
            }
        }
    }
    move(0x7FFFFFFF);
    for (int j = 0; j < kLaneCount; ++j)
        m_lanes[j].swap(moved[j]);
}
