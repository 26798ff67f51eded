/*
 * Decodes entry data to PCM and encodes it back, for raw PCM entries and for Ogg Vorbis. Both
 * decoders write through a PcmSink, which draws every output byte from an optional DecodeBudget
 * before keeping it and gives the bytes back if the decode fails, so several decodes, on any
 * threads, can share one limit. DecodeBudget is an atomic counter of bytes left plus a count of
 * refusals; BlockList gathers output of unknown length in fixed blocks and joins them once at the
 * end. VorbisCodec::Decode pulls pages from the data through OggFeeder, decodes each chained
 * logical stream whose channel count and rate match the first one, and converts the samples to
 * 16-bit.
 */
#include "Sound/SampleCodec.h"

#include <vorbis/codec.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>

bool DecodeBudget::Take(uint64_t bytes)
{
    // compare_exchange_weak reloads left whenever it fails (spuriously too), so the check reruns
    // on the fresh value and the count never drops below zero: with 100 left and two racing takes
    // of 60, one leaves 40 and the other then sees 40 and is refused.
    uint64_t left = m_left.load(std::memory_order_relaxed);
    do {
        if (bytes > left) {
            m_refusals.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
    } while (!m_left.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed));
    return true;
}

// No upper bound is applied; callers give back only what they took.
void DecodeBudget::Give(uint64_t bytes) { m_left.fetch_add(bytes, std::memory_order_relaxed); }

// Checks without taking, so another thread may take the room before the caller uses it; a
// shortfall still counts as a refusal.
bool DecodeBudget::Has(uint64_t bytes)
{
    if (bytes <= Left()) return true;
    m_refusals.fetch_add(1, std::memory_order_relaxed);
    return false;
}

// Starts a new limit and clears the refusal count.
void DecodeBudget::Reset(uint64_t bytes)
{
    m_left.store(bytes, std::memory_order_relaxed);
    m_refusals.store(0, std::memory_order_relaxed);
}

// There is always at least one block; all but the last are full, and the last holds m_used bytes.
BlockList::BlockList() { m_blocks.emplace_back(kBlockSize); }

// Null only when the last block is full, which Commit never leaves, since it opens a new block as
// soon as one fills.
uint8_t* BlockList::WritePointer() { return m_used < kBlockSize ? m_blocks.back().data() + m_used : nullptr; }

uint32_t BlockList::SpaceLeft() const { return kBlockSize - m_used; }

void BlockList::Commit(uint32_t bytes)
{
    // Clamped to the space left, so an over-long commit cannot move past the block's end.
    m_used += std::min(bytes, SpaceLeft());
    if (m_used == kBlockSize) {
        m_blocks.emplace_back(kBlockSize);
        m_used = 0;
    }
}

void BlockList::Append(const uint8_t* data, uint32_t bytes)
{
    while (bytes) {
        const uint32_t n = std::min(bytes, SpaceLeft());
        std::memcpy(WritePointer(), data, n);
        Commit(n);
        data += n;
        bytes -= n;
    }
}

// All blocks but the last are full: three blocks with 10 bytes used in the last hold 2 *
// kBlockSize + 10.
uint64_t BlockList::TotalBytes() const { return uint64_t(kBlockSize) * (m_blocks.size() - 1) + m_used; }

uint32_t BlockList::Join(std::vector<uint8_t>& out) const
{
    const uint64_t total = TotalBytes();
    out.resize(size_t(total));
    size_t at = 0;
    for (size_t i = 0; i < m_blocks.size(); ++i) {
        // Every block but the last is copied whole, the last only up to m_used.
        const size_t n = i + 1 < m_blocks.size() ? kBlockSize : m_used;
        std::memcpy(out.data() + at, m_blocks[i].data(), n);
        at += n;
    }
    // The total is returned as 32 bits; a sink never writes more than a 32-bit limit, so it fits
    // there.
    return uint32_t(total);
}

void BlockList::Free()
{
    // Releases every block and starts again with one empty block, keeping the always-one-block
    // rule.
    m_blocks.clear();
    m_blocks.emplace_back(kBlockSize);
    m_used = 0;
}

bool PcmCodec::Encode(const uint8_t* pcm, uint32_t bytes, const plat::WaveFormat& format, std::vector<uint8_t>& out)
{
    // A PCM entry is the serialised format header followed by the samples unchanged.
    out.resize(plat::kWaveFormatBytes + size_t(bytes));
    format.ToBytes(out.data());
    if (bytes) std::memcpy(out.data() + plat::kWaveFormatBytes, pcm, bytes);
    return true;
}

namespace {

// Swapping with an empty vector releases the capacity, which clear would keep.
void FreeVector(std::vector<uint8_t>& v) { std::vector<uint8_t>().swap(v); }

// Where decoded PCM goes. With a declared size the caller's buffer grows as
// data arrives (doubling, never past the declared size, so an honest entry
// ends with exactly its size held and a lying one holds no more than it
// really decoded); without one the output gathers in a block list, joined at
// the end. Every byte is drawn from the budget first. A sink that is not
// finished frees what it made and gives it back.
class PcmSink {
public:
    PcmSink(std::vector<uint8_t>& out, uint32_t expected, DecodeBudget* budget)
        : m_out(out), m_expected(expected), m_budget(budget)
    {
        // The output is emptied and freed first, so its capacity only grows from here in step with
        // the budget taken.
        FreeVector(m_out);
    }
    ~PcmSink()
    {
        // Destroyed without Finish means the decode failed: the output is dropped and every byte
        // drawn from the budget is given back.
        if (!m_finished) {
            FreeVector(m_out);
            if (m_budget) m_budget->Give(m_taken);
        }
    }
    // False when more than the declared size (or the entry limit) arrives,
    // or the budget has no room for it.
    bool Put(const uint8_t* data, uint32_t bytes)
    {
        // m_written never passes limit, so limit - m_written cannot underflow.
        const uint32_t limit = m_expected ? m_expected : kMaxDecodedBytes;
        if (bytes > limit - m_written) return false;
        const uint32_t need = m_written + bytes;
        if (m_expected) {
            if (need > m_out.capacity()) {
                // Growth is the largest of the need, double the capacity and 64 KiB, capped at the
                // declared size: with 200000 declared, the first put reserves 65536, the next
                // growth 131072, then 200000 instead of 262144.
                const uint64_t grown = std::max<uint64_t>({need, uint64_t(m_out.capacity()) * 2, 65536});
                if (!TakeUpTo(std::min<uint64_t>(grown, m_expected), need)) return false;
                // Capacity follows the budget held, which is at least need but may be less than
                // the growth asked for when the budget is short.
                m_out.reserve(size_t(m_taken));
            }
            m_out.insert(m_out.end(), data, data + bytes);
        } else {
            // The block path has no reserve: it holds exactly the bytes written so far.
            if (!TakeUpTo(need, need)) return false;
            m_blocks.Append(data, bytes);
        }
        m_written = need;
        return true;
    }
    uint32_t Written() const { return m_written; }
    uint32_t Finish()
    {
        if (!m_expected) {
            m_blocks.Join(m_out);
            m_blocks.Free();
        } else if (m_budget && m_taken > m_written) {
            m_budget->Give(m_taken - m_written);
            m_out.shrink_to_fit();
        }
        m_finished = true;
        return m_written;
    }

private:
    // Holds at least need bytes of budget in all, want when there is room.
    bool TakeUpTo(uint64_t want, uint64_t need)
    {
        if (!m_budget) {
            // With no budget only the target is recorded, so the reserve above still grows the
            // same way.
            m_taken = want;
            return true;
        }
        // Room to grow is not asked for beyond what is left, so only a real
        // shortage counts as a refusal.
        want = std::max(need, std::min(want, m_taken + m_budget->Left()));
        if (want > m_taken && m_budget->Take(want - m_taken)) {
            m_taken = want;
            return true;
        }
        // Either nothing more was wanted or the take lost a race; if the bytes held already cover
        // need it succeeds, else only the shortfall is tried.
        if (need <= m_taken) return true;
        if (!m_budget->Take(need - m_taken)) return false;
        m_taken = need;
        return true;
    }

    std::vector<uint8_t>& m_out;
    uint32_t m_expected;
    DecodeBudget* m_budget;
    uint64_t m_taken = 0; // bytes drawn from the budget
    uint32_t m_written = 0;
    bool m_finished = false;
    BlockList m_blocks;
};

} // namespace

uint32_t PcmCodec::Decode(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>& out, plat::WaveFormat& format,
                          uint32_t expected, DecodeBudget* budget)
{
    FreeVector(out);
    // The data must be longer than the format header, so an entry of only a header also gives 0,
    // the failure value.
    if (bytes <= plat::kWaveFormatBytes) return 0;
    const plat::WaveFormat f = plat::WaveFormat::FromBytes(data);
    if (!f.IsPlayablePcm()) return 0;
    const uint32_t pcm = bytes - plat::kWaveFormatBytes;
    // A declared decoded size (0 means none) must equal the sample bytes exactly.
    if (expected && expected != pcm) return 0;
    // Declaring the size makes the sink reserve up to exactly those bytes.
    PcmSink sink(out, pcm, budget);
    if (!sink.Put(data + plat::kWaveFormatBytes, pcm)) return 0;
    // format is set only when the samples were kept.
    format = f;
    return sink.Finish();
}

namespace {

class OggFeeder {
public:
    // Feeds the data to libogg 4096 bytes at a time, only when no whole page is buffered;
    // m_consumed counts the bytes of the pages handed out.
    OggFeeder(const uint8_t* data, uint32_t bytes) : m_data(data), m_bytes(bytes) { ogg_sync_init(&m_sync); }
    ~OggFeeder() { ogg_sync_clear(&m_sync); }
    // 1 a page, 0 no further page in fewer than 4096 remaining bytes (the end),
    // -1 no further page although 4096 or more bytes remain.
    int NextPage(ogg_page& page)
    {
        for (;;) {
            const int r = ogg_sync_pageout(&m_sync, &page);
            if (r == 1) {
                m_consumed += uint64_t(page.header_len) + uint64_t(page.body_len);
                return 1;
            }
            // A negative result means bytes were skipped while regaining sync; the loop asks
            // again.
            if (r < 0) continue; // bytes skipped while looking for a page
            // When everything is fed and no page comes, a tail of under 4096 bytes outside any
            // page is taken as the end, e.g. 1000 bytes left over in 100000 gives 0; a larger tail
            // gives -1.
            if (m_fed >= m_bytes) return m_bytes - m_consumed < 4096 ? 0 : -1;
            const uint32_t n = std::min<uint32_t>(4096, m_bytes - m_fed);
            char* buf = ogg_sync_buffer(&m_sync, long(n));
            // Null here means libogg could not provide the buffer.
            if (!buf) return -1;
            std::memcpy(buf, m_data + m_fed, n);
            ogg_sync_wrote(&m_sync, long(n));
            m_fed += n;
        }
    }

private:
    ogg_sync_state m_sync;
    const uint8_t* m_data;
    uint32_t m_bytes;
    uint32_t m_fed = 0;
    uint64_t m_consumed = 0;
};

// One logical stream's decoder state.
struct VorbisStream {
    ogg_stream_state os;
    vorbis_info vi;
    vorbis_comment vc;
    vorbis_dsp_state vd;
    vorbis_block vb;
    // vd and vb exist only after synthesis has been initialised, so the destructor clears them
    // only when this is set.
    bool synthesis = false;
    explicit VorbisStream(int serial)
    {
        ogg_stream_init(&os, serial);
        vorbis_info_init(&vi);
        vorbis_comment_init(&vc);
    }
    ~VorbisStream()
    {
        if (synthesis) {
            vorbis_block_clear(&vb);
            vorbis_dsp_clear(&vd);
        }
        vorbis_comment_clear(&vc);
        vorbis_info_clear(&vi);
        ogg_stream_clear(&os);
    }
};

} // namespace

uint32_t VorbisCodec::Decode(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>& out,
                             plat::WaveFormat& format, uint32_t expected, DecodeBudget* budget)
{
    FreeVector(out);
    // Empty or null input fails.
    if (!data || bytes == 0) return 0;
    OggFeeder feeder(data, bytes);
    PcmSink sink(out, expected, budget);
    std::vector<int16_t> conv;
    int channels = 0;
    long rate = 0;

    ogg_page page;
    int r = feeder.NextPage(page);
    // Data with no first page fails.
    if (r <= 0) return 0;
    for (;;) {
        // page is the first page of a logical stream.
        const int serial = ogg_page_serialno(&page);
        // A new stream state per logical stream; it is torn down at the end of each pass of this
        // loop.
        VorbisStream s(serial);
        ogg_stream_pagein(&s.os, &page);
        bool eos = ogg_page_eos(&page) != 0;
        int headers = 0;
        ogg_packet packet;
        // A Vorbis stream opens with three header packets; pages of other serial numbers are
        // skipped while gathering them.
        while (headers < 3) {
            const int p = ogg_stream_packetout(&s.os, &packet);
            if (p < 0) return 0;
            if (p == 1) {
                if (vorbis_synthesis_headerin(&s.vi, &s.vc, &packet) != 0) return 0;
                ++headers;
                continue;
            }
            // A stream that ends before its three headers fails.
            if (eos) return 0;
            if (feeder.NextPage(page) != 1) return 0;
            if (ogg_page_serialno(&page) != serial) continue; // another stream multiplexed in: not ours
            ogg_stream_pagein(&s.os, &page);
            eos = ogg_page_eos(&page) != 0;
        }
        if (channels == 0) {
            channels = s.vi.channels;
            rate = s.vi.rate;
            // Channels are 1-255 and the rate at most 0x7FFFFFFF / 2 / 255 = 4210752, so rate
            // times 2 bytes times channels stays within 31 bits.
            if (channels < 1 || channels > 255 || rate < 1 || rate > 0x7FFFFFFF / 2 / 255) return 0;
            // The output is always 16-bit PCM at the first stream's shape.
            format = plat::WaveFormat::Pcm(uint16_t(channels), uint32_t(rate), 16);
        } else if (s.vi.channels != channels || s.vi.rate != rate) {
            return 0; // a later stream of another shape cannot be joined to the first
        }
        if (vorbis_synthesis_init(&s.vd, &s.vi) != 0) return 0;
        vorbis_block_init(&s.vd, &s.vb);
        s.synthesis = true;

        bool atEnd = false;
        bool nextStream = false;
        for (;;) {
            int p;
            while ((p = ogg_stream_packetout(&s.os, &packet)) != 0) {
                // A hole in the data is skipped and decoding goes on with the packets after it.
                if (p < 0) continue; // a hole in the data: go on with what follows
                // A packet that fails synthesis is dropped, but any PCM already waiting is still
                // drained.
                if (vorbis_synthesis(&s.vb, &packet) == 0) vorbis_synthesis_blockin(&s.vd, &s.vb);
                float** pcm;
                int frames;
                while ((frames = vorbis_synthesis_pcmout(&s.vd, &pcm)) > 0) {
                    conv.resize(size_t(frames) * size_t(channels));
                    int16_t* o = conv.data();
                    for (int i = 0; i < frames; ++i)
                        for (int c = 0; c < channels; ++c) {
                            // Scaled to 16-bit and clamped: 1.0 gives 32767 and -1.1 would give
                            // about -36044, clamped to -32768.
                            float v = pcm[c][i] * 32767.0f;
                            if (!(v >= -32768.0f)) v = -32768.0f; // also catches NaN
                            if (v > 32767.0f) v = 32767.0f;
                            *o++ = int16_t(int(v));
                        }
                    // Two bytes per sample, channels interleaved frame by frame; a refusal by the
                    // sink fails the whole entry.
                    if (!sink.Put(reinterpret_cast<const uint8_t*>(conv.data()), uint32_t(conv.size() * 2)))
                        return 0;
                    // Marks the frames as used so pcmout hands out only new ones.
                    vorbis_synthesis_read(&s.vd, frames);
                }
            }
            // This stream's end-of-stream page has been read and drained.
            if (eos) break;
            r = feeder.NextPage(page);
            if (r < 0) return 0;
            // The data ends without an end-of-stream page: what was decoded so far is kept.
            if (r == 0) {
                atEnd = true;
                break;
            }
            // A page of another serial either starts a new chained stream (its first page then
            // opens the next pass) or belongs to a multiplexed stream and is skipped.
            if (ogg_page_serialno(&page) != serial) {
                if (ogg_page_bos(&page)) { // a new stream starts without the old one's end
                    nextStream = true;
                    break;
                }
                continue;
            }
            ogg_stream_pagein(&s.os, &page);
            eos = ogg_page_eos(&page) != 0;
        }
        if (atEnd) break;
        // After a stream's end the next page, if any, starts the next pass; running out here ends
        // the decode normally.
        if (!nextStream) {
            r = feeder.NextPage(page);
            if (r < 0) return 0;
            if (r == 0) break;
        }
    }
    // A declared size is filled exactly or the entry fails.
    if (expected && sink.Written() != expected) return 0;
    // Returns the bytes written; an empty result counts as failure for the caller, as in
    // PcmCodec::Decode.
    return sink.Finish();
}

bool VorbisCodec::Encode(const uint8_t* pcm, uint32_t bytes, const plat::WaveFormat& format,
                         std::vector<uint8_t>& out)
{
    out.clear();
    // Only 16-bit PCM with at least one channel and a positive rate can be encoded.
    if (format.formatTag != plat::kWaveFormatPcm || format.bitsPerSample != 16 || format.channels < 1 ||
        format.samplesPerSec < 1)
        return false;
    const int channels = format.channels;
    vorbis_info vi;
    vorbis_info_init(&vi);
    // Variable bitrate at m_quality; on failure only vi, the one thing set up so far, is cleared.
    if (vorbis_encode_init_vbr(&vi, channels, long(format.samplesPerSec), m_quality) != 0) {
        vorbis_info_clear(&vi);
        return false;
    }
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_block vb;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, m_serial);

    auto putPage = [&](const ogg_page& og) {
        out.insert(out.end(), og.header, og.header + og.header_len);
        out.insert(out.end(), og.body, og.body + og.body_len);
    };
    ogg_packet h, hc, hcode;
    vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
    ogg_stream_packetin(&os, &h);
    ogg_stream_packetin(&os, &hc);
    ogg_stream_packetin(&os, &hcode);
    ogg_page og;
    while (ogg_stream_flush(&os, &og)) putPage(og);

    // Whole frames only: 10 bytes of stereo are 2 frames of 4 bytes, and the last 2 bytes are
    // dropped.
    const uint32_t frames = bytes / (2u * uint32_t(channels));
    uint32_t done = 0;
    bool eos = false;
    while (!eos) {
        // Up to 1024 frames per round; once all are fed n is 0 and writing 0 frames tells the
        // encoder the input has ended.
        const uint32_t n = std::min<uint32_t>(1024, frames - done);
        if (n == 0) {
            vorbis_analysis_wrote(&vd, 0);
        } else {
            float** buf = vorbis_analysis_buffer(&vd, int(n));
            for (uint32_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c) {
                    const uint8_t* p = pcm + (size_t(done + i) * channels + c) * 2;
                    // Each sample is read little-endian byte by byte and scaled to -1..1.
                    buf[c][i] = float(int16_t(uint16_t(p[0] | p[1] << 8))) / 32768.0f;
                }
            vorbis_analysis_wrote(&vd, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet op;
            while (vorbis_bitrate_flushpacket(&vd, &op)) {
                ogg_stream_packetin(&os, &op);
                while (ogg_stream_pageout(&os, &og)) {
                    putPage(og);
                    // The end-of-stream page marks the end of the output.
                    if (ogg_page_eos(&og)) eos = true;
                }
            }
        }
        // After the end of input all remaining pages are flushed and the loop stops even if no
        // end-of-stream page came out.
        if (n == 0) {
            while (ogg_stream_flush(&os, &og)) {
                putPage(og);
                if (ogg_page_eos(&og)) eos = true;
            }
            eos = true;
        }
    }
    // Everything set up above is cleared in reverse order of its setup.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return true;
}
