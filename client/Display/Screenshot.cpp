#include "Display/Screenshot.h"

#include "Display/DXSurface.h"
#include "platform/system/Paths.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <jpeglib.h>

namespace {

// The compressor's errors come back here instead of ending the process.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void JpegErrorExit(j_common_ptr info)
{
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::longjmp(error->jump, 1);
}

void JpegNoMessage(j_common_ptr) {}

// The compressed bytes gather in memory and reach the file in one write:
// the stream's own destination would make a system call for every 4 KB.
struct MemoryDestination {
    jpeg_destination_mgr base;
    std::vector<uint8_t>* bytes;
};

void MemoryInit(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<MemoryDestination*>(info->dest);
    dest->base.next_output_byte = dest->bytes->data();
    dest->base.free_in_buffer = dest->bytes->size();
}

boolean MemoryGrow(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<MemoryDestination*>(info->dest);
    const size_t used = dest->bytes->size();
    bool grown = true;
    try {
        dest->bytes->resize(used * 2);
    } catch (...) {
        grown = false;
    }
    if (!grown) (*info->err->error_exit)(reinterpret_cast<j_common_ptr>(info));
    dest->base.next_output_byte = dest->bytes->data() + used;
    dest->base.free_in_buffer = dest->bytes->size() - used;
    return TRUE;
}

void MemoryTerm(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<MemoryDestination*>(info->dest);
    dest->bytes->resize(dest->bytes->size() - dest->base.free_in_buffer);
}

// Compresses into bytes (the caller's, so nothing of this frame needs to
// survive a jump back) and writes them to an open stream; true when every
// byte reached it.
bool Compress(FILE* file, const screenshot::RgbRows& rows, int32_t width, int32_t height, int32_t quality,
              bool rgbx, std::vector<uint8_t>& bytes)
{
    jpeg_compress_struct info;
    JpegError error;
    MemoryDestination dest{};
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = JpegErrorExit;
    error.base.output_message = JpegNoMessage;
    if (setjmp(error.jump)) {
        info.dest = nullptr;
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    // A frame of the screen mostly fits a quarter of its RGB size.
    bytes.resize(std::max<size_t>(65536, static_cast<size_t>(width) * static_cast<size_t>(height) * 3 / 4));
    dest.base.init_destination = MemoryInit;
    dest.base.empty_output_buffer = MemoryGrow;
    dest.base.term_destination = MemoryTerm;
    dest.bytes = &bytes;
    info.dest = &dest.base;
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = rgbx ? 4 : 3;
    info.in_color_space = rgbx ? JCS_EXT_RGBX : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    for (int32_t y = 0; y < height; ++y) {
        JSAMPROW row = const_cast<JSAMPROW>(rows(y));
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    info.dest = nullptr;
    jpeg_destroy_compress(&info);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

// One 16-bit pixel to R, G, B with the low bits 0: 555 or 565.
template <int Depth>
inline void ToRgb(uint16_t p, uint8_t* out)
{
    if constexpr (Depth == 15) {
        out[0] = static_cast<uint8_t>((p >> 7) & 0xF8);
        out[1] = static_cast<uint8_t>((p >> 2) & 0xF8);
    } else {
        out[0] = static_cast<uint8_t>((p >> 8) & 0xF8);
        out[1] = static_cast<uint8_t>((p >> 3) & 0xFC);
    }
    out[2] = static_cast<uint8_t>((p << 3) & 0xF8);
}

// One 16-bit pixel as a word whose bytes in memory are R, G, B and a
// fourth, ignored one.
template <int Depth>
inline uint32_t ToRgbx(uint32_t p)
{
    uint32_t r, g;
    if constexpr (Depth == 15) {
        r = (p >> 7) & 0xF8u;
        g = (p >> 2) & 0xF8u;
    } else {
        r = (p >> 8) & 0xF8u;
        g = (p >> 3) & 0xFCu;
    }
    const uint32_t b = (p << 3) & 0xF8u;
    if constexpr (std::endian::native == std::endian::little) return r | g << 8 | b << 16;
    else return r << 24 | g << 16 | b << 8;
}

} // namespace

namespace screenshot {

std::string WriteJpegTemporary(const std::string& folder, const uint8_t* rgb, int32_t width, int32_t height,
                               int32_t quality)
{
    if (!rgb) return {};
    const size_t rowBytes = static_cast<size_t>(width > 0 ? width : 0) * 3;
    return WriteJpegTemporary(
        folder, [&](int32_t y) { return rgb + rowBytes * static_cast<size_t>(y); }, width, height, quality, false);
}

std::string WriteJpegTemporary(const std::string& folder, const RgbRows& rows, int32_t width, int32_t height,
                               int32_t quality, bool rgbx)
{
    if (!rows || width <= 0 || height <= 0 || width > 65500 || height > 65500) return {};
    std::string name = folder + "/.ScreenShot-XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkostemp(buffer.data(), O_CLOEXEC);
    if (fd < 0) return {};
    name = buffer.data();
    FILE* file = fdopen(fd, "wb");
    if (!file) {
        close(fd);
        unlink(name.c_str());
        return {};
    }
    // No fsync: the file is published only once every write and the close
    // succeeded, so a failing disk or an ended process leaves no partial
    // picture, and the frame loop does not wait for the disk.
    std::vector<uint8_t> bytes;
    bool ok = Compress(file, rows, width, height, quality, rgbx, bytes);
    ok = std::fflush(file) == 0 && ok;
    ok = !std::ferror(file) && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok) {
        unlink(name.c_str());
        return {};
    }
    return name;
}

Publish PublishNoReplace(const std::string& temporary, const std::string& path)
{
    if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return Publish::Done;
    if (errno == EEXIST) return Publish::Taken;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return Publish::Failed;
    // A file system without the no-replace rename: a hard link is created
    // only where no name stands.
    if (link(temporary.c_str(), path.c_str()) != 0) return errno == EEXIST ? Publish::Taken : Publish::Failed;
    unlink(temporary.c_str());
    return Publish::Done;
}

std::string FileName(int32_t number)
{
    char name[32];
    std::snprintf(name, sizeof name, "ScreenShot%03d.jpg", number);
    return name;
}

int64_t CountedNumber(const char* name)
{
    if (!name || strncasecmp(name, "ScreenShot", 10) != 0) return -1;
    const char* p = name + 10;
    int64_t value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        if (value > 100000000000LL) return -1; // far beyond any count
        value = value * 10 + (*p - '0');
        ++digits;
        ++p;
    }
    if (digits < 3 || strcasecmp(p, ".jpg") != 0) return -1;
    return value;
}

int64_t HighestNumber(const std::string& folder)
{
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    int64_t highest = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_type == DT_DIR) continue;
        const int64_t n = CountedNumber(entry->d_name);
        if (n > highest) highest = n;
    }
    closedir(dir);
    return highest;
}

void PixelToRgb(uint16_t p, int32_t depth, uint8_t* out)
{
    if (depth == 15) ToRgb<15>(p, out);
    else ToRgb<16>(p, out);
}

void RowToRgbx(const uint16_t* row, int32_t count, int32_t depth, uint32_t* out)
{
    // The depth is decided once a row; the loop is then straight shifts and
    // masks of whole words, which the compiler turns into vector code.
    if (depth == 15) {
        for (int32_t x = 0; x < count; ++x) out[x] = ToRgbx<15>(row[x]);
    } else {
        for (int32_t x = 0; x < count; ++x) out[x] = ToRgbx<16>(row[x]);
    }
}

} // namespace screenshot

int32_t WriteJpeg(const char* path, const uint8_t* rgb, int32_t width, int32_t height, int32_t quality)
{
    if (!path || !*path) return 0;
    std::string target = path;
    const size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
    const std::string temporary = screenshot::WriteJpegTemporary(folder, rgb, width, height, quality);
    if (temporary.empty()) return 0;
    if (screenshot::PublishNoReplace(temporary, target) == screenshot::Publish::Done) return 1;
    unlink(temporary.c_str());
    return 0;
}

int32_t DXSurface::SaveScreenShot(int32_t number, int32_t* written)
{
    constexpr int32_t kWidth = 800, kHeight = 600;
    if (written) *written = -1;
    const std::string folder = plat::GamePath("Save");
    if (folder.empty()) return 0;
    struct stat info;
    if (stat(folder.c_str(), &info) != 0) {
        if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return 0;
        if (stat(folder.c_str(), &info) != 0) return 0;
    }
    if (!S_ISDIR(info.st_mode)) return 0; // a file of that name stands in the way

    if (Lock(nullptr) < 1) return 0;
    const plat::SurfaceDesc& desc = LockDesc();
    const auto* base = static_cast<const uint8_t*>(desc.bits);
    const int32_t pitch = desc.pitch & ~1;
    // Only the part of the frame the surface really holds is read; the rest
    // of the picture stays black.
    const int32_t rows = base ? std::min(kHeight, GetHeight()) : 0;
    const int32_t columns = std::min(kWidth, std::min(GetWidth(), pitch / 2));
    const int32_t depth = GetBitDepth();
    // Each row is converted as the compressor asks for it, into one row of
    // four-byte pixels, which the compressor takes as fast as three-byte ones.
    std::vector<uint32_t> pixelRow(kWidth, 0);
    const std::vector<uint32_t> blackRow(kWidth, 0);
    const std::string temporary = screenshot::WriteJpegTemporary(
        folder,
        [&](int32_t y) -> const uint8_t* {
            if (y >= rows || columns <= 0) return reinterpret_cast<const uint8_t*>(blackRow.data());
            const auto* row = reinterpret_cast<const uint16_t*>(base + static_cast<size_t>(pitch) * y);
            screenshot::RowToRgbx(row, columns, depth, pixelRow.data());
            return reinterpret_cast<const uint8_t*>(pixelRow.data());
        },
        kWidth, kHeight, 80, true);
    Unlock();
    if (temporary.empty()) return 0;
    // A name already taken moves on to the next free number.
    for (int32_t n = number, tries = 0; tries < 10000 && n < 2000000000; ++n, ++tries) {
        const screenshot::Publish result = screenshot::PublishNoReplace(temporary, folder + "/" + screenshot::FileName(n));
        if (result == screenshot::Publish::Done) {
            if (written) *written = n;
            return 1;
        }
        if (result == screenshot::Publish::Failed) break;
    }
    unlink(temporary.c_str());
    return 0;
}
