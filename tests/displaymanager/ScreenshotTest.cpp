// Screenshots: the numbering scan, the JPEG written from the last presented
// frame, the quota, and the files and folders that stand in the way.
#include "Display/Screenshot.h"
#include "ManagerFixture.h"

#include <jpeglib.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using dmtest::ManagerTest;

namespace {

// A decoded JPEG: rgb holds height rows of width pixels, three bytes per pixel.
struct Decoded {
    int width = 0, height = 0, components = 0;
    std::vector<uint8_t> rgb;
};

// A libjpeg error manager extended with a jump target; base comes first so the error pointer
// libjpeg hands back can be cast to the whole struct.
struct DecodeError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// The default libjpeg error_exit ends the process, so this one jumps back to the setjmp in Decode,
// which then returns false.
void DecodeErrorExit(j_common_ptr info) { std::longjmp(reinterpret_cast<DecodeError*>(info->err)->jump, 1); }

bool Decode(const std::string& path, Decoded* out)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    jpeg_decompress_struct info;
    DecodeError error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = DecodeErrorExit;
    // setjmp returns nonzero only when DecodeErrorExit jumps here, and that path destroys the
    // decompressor and closes the file before reporting failure.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    // Asking for RGB output makes each scanline three bytes per pixel, which matches the buffer
    // sized below.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->components = info.output_components;
    out->rgb.resize(static_cast<size_t>(out->width) * out->height * 3);
    // One scanline per call, each written at its own row offset in rgb.
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out->rgb.data() + static_cast<size_t>(info.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

void Touch(const fs::path& path, const std::string& bytes = "x")
{
    // The temporary stream creates or truncates the file and closes it at the end of the
    // statement, so the bytes are on disk before the next line.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The names in the folder (temporary files included).
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    // A missing folder, or a file in a folder's place, gives an empty list rather than an
    // exception from the iterator.
    if (!fs::is_directory(folder)) return names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so the names are sorted before they are compared with
    // literal lists.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ScreenshotNamesTest, CountedNumbers)
{
    const struct {
        const char* name;
        int64_t number;
    } cases[] = {
        {"ScreenShot007.jpg", 7},     {"SCREENSHOT005.JPG", 5},     {"screenshot999.Jpg", 999},
        {"ScreenShot1000.jpg", 1000}, {"ScreenShot0005.jpg", 5},    {"ScreenShot05.jpg", -1},
        {"ScreenShot.jpg", -1},       {"ScreenShot00a.jpg", -1},    {"ScreenShot007.png", -1},
        {"ScreenShot007.jpg.tmp", -1}, {"Screen007.jpg", -1},       {"ScreenShot007", -1},
        {"ScreenShot99999999999999999999.jpg", -1},
    };
    // Counted names use the prefix and the .jpg suffix in any case, with at least three digits and
    // nothing else between them: "05", a letter, a missing suffix or a number too large gives -1,
    // while "0005" counts as 5.
    for (const auto& c : cases) EXPECT_EQ(screenshot::CountedNumber(c.name), c.number) << c.name;
    // FileName pads to three digits; wider numbers are written in full.
    EXPECT_EQ(screenshot::FileName(7), "ScreenShot007.jpg");
    EXPECT_EQ(screenshot::FileName(1000), "ScreenShot1000.jpg");
}

TEST(ScreenshotNamesTest, PixelsToRgb)
{
    const struct {
        uint16_t pixel;
        int32_t depth;
        uint8_t r, g, b;
    } cases[] = {
        {0xFFFF, 16, 0xF8, 0xFC, 0xF8}, {0xF800, 16, 0xF8, 0x00, 0x00}, {0x07E0, 16, 0x00, 0xFC, 0x00},
        {0x001F, 16, 0x00, 0x00, 0xF8}, {0x7FFF, 15, 0xF8, 0xF8, 0xF8}, {0x7C00, 15, 0xF8, 0x00, 0x00},
        {0x03E0, 15, 0x00, 0xF8, 0x00}, {0x001F, 15, 0x00, 0x00, 0xF8}, {0x8000, 15, 0x00, 0x00, 0x00},
    };
    // Channels are shifted into the top bits of each byte with zero low bits, so a full 5-bit
    // channel gives 0xF8 and a full 6-bit green gives 0xFC; at depth 15, bit 15 (0x8000) is
    // ignored and gives black.
    for (const auto& c : cases) {
        uint8_t out[3];
        screenshot::PixelToRgb(c.pixel, c.depth, out);
        EXPECT_EQ(out[0], c.r) << std::hex << c.pixel << " depth " << std::dec << c.depth;
        EXPECT_EQ(out[1], c.g) << std::hex << c.pixel;
        EXPECT_EQ(out[2], c.b) << std::hex << c.pixel;
    }
}

// The row converter the screenshot uses gives every pixel's R, G, B bytes,
// then a zero, in both depths.
TEST(ScreenshotNamesTest, RowsToRgbxAgreeWithThePixelConversion)
{
    std::vector<uint16_t> row(65536);
    for (size_t i = 0; i < row.size(); ++i) row[i] = static_cast<uint16_t>(i);
    // One extra word past the row keeps its 0xDEADBEEF marker unless the converter writes beyond
    // the last pixel.
    std::vector<uint32_t> words(row.size() + 1, 0xDEADBEEF);
    for (int32_t depth : {15, 16}) {
        screenshot::RowToRgbx(row.data(), static_cast<int32_t>(row.size()), depth, words.data());
        int32_t wrong = 0;
        for (size_t i = 0; i < row.size(); ++i) {
            // want[3] stays 0 because PixelToRgb writes only three bytes; comparing each word byte
            // by byte checks the memory order R, G, B, zero.
            uint8_t want[4] = {0, 0, 0, 0}, got[4];
            screenshot::PixelToRgb(row[i], depth, want);
            std::memcpy(got, &words[i], 4);
            if (std::memcmp(want, got, 4) != 0) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "depth " << depth;
        EXPECT_EQ(words.back(), 0xDEADBEEFu); // nothing past the row
    }
}

TEST(ScreenshotJpegTest, WriteJpegNeverReplacesAndLeavesNothingOnFailure)
{
    testsupport::ScopedGameFolders folders;
    const fs::path dir = folders.game();
    std::vector<uint8_t> rgb(16 * 8 * 3, 0x80);
    const std::string path = (dir / "a.jpg").string();
    EXPECT_EQ(WriteJpeg(path.c_str(), rgb.data(), 16, 8, 80), 1);
    Decoded d;
    ASSERT_TRUE(Decode(path, &d));
    EXPECT_EQ(d.width, 16);
    EXPECT_EQ(d.height, 8);

    Touch(dir / "b.jpg", "keep");
    // An existing file makes WriteJpeg return 0 and keep its bytes, and so do a missing folder and
    // a zero width.
    EXPECT_EQ(WriteJpeg((dir / "b.jpg").string().c_str(), rgb.data(), 16, 8, 80), 0);
    EXPECT_EQ(ReadAll(dir / "b.jpg"), "keep");
    EXPECT_EQ(WriteJpeg((dir / "missing" / "c.jpg").string().c_str(), rgb.data(), 16, 8, 80), 0);
    EXPECT_EQ(WriteJpeg((dir / "d.jpg").string().c_str(), rgb.data(), 0, 8, 80), 0);
    // Only a.jpg and the kept b.jpg remain, so none of the failed writes leaves a file behind,
    // temporary ones included.
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// Scans: what the Save folder holds, and the number that follows.
TEST_F(ManagerTest, ScanSetsTheNumberAfterTheHighestCounted)
{
    const fs::path save = fs::path(folders.game()) / "Save";
    // Without a Save folder the next number is 1.
    EXPECT_EQ(manager->GetScreenshotNumber(), 1); // no folder at start-up
    const struct {
        std::vector<std::string> files;
        int32_t next;
    } cases[] = {
        {{}, 1},
        {{"ScreenShot007.jpg", "ScreenShot010.jpg"}, 11},
        {{"SCREENSHOT005.JPG", "ScreenShot05.jpg", "ScreenShot.jpg"}, 6},
        {{"ScreenShot999.jpg"}, 1000},
        {{"ScreenShot999.jpg", "ScreenShot1000.jpg"}, 1001},
        {{"ScreenShot0005.jpg", "notes.jpg"}, 6},
    };
    // Each case starts from a fresh Save folder; the next number is the highest counted one plus
    // 1, so {"ScreenShot007.jpg", "ScreenShot010.jpg"} gives 11, and uncounted names such as
    // "ScreenShot05.jpg" or "notes.jpg" are ignored.
    for (const auto& c : cases) {
        fs::remove_all(save);
        fs::create_directory(save);
        for (const auto& f : c.files) Touch(save / f);
        manager->ScanScreenshots();
        EXPECT_EQ(manager->GetScreenshotNumber(), c.next) << ::testing::PrintToString(c.files);
    }
    // A folder with a counted name is no screenshot.
    fs::remove_all(save);
    // A directory bearing a counted name is skipped, leaving the number at 1.
    fs::create_directories(save / "ScreenShot500.jpg");
    manager->ScanScreenshots();
    EXPECT_EQ(manager->GetScreenshotNumber(), 1);
    // A file named Save in the folder's place.
    fs::remove_all(save);
    Touch(save);
    manager->ScanScreenshots();
    EXPECT_EQ(manager->GetScreenshotNumber(), 1);
}

TEST_F(ManagerTest, TakeScreenshotWritesTheLastPresentedFrame)
{
    // A frame of colour bands, presented.
    DXSurface* back = Back();
    ASSERT_EQ(back->Lock(nullptr), 1);
    plat::SurfaceDesc desc = back->LockDesc();
    const int32_t depth = GetDisplay()->GetBitDepth();
    // Red and green have different bit patterns at depths 15 and 16; blue is 0x001F at both.
    const uint16_t red = depth == 15 ? 0x7C00 : 0xF800, green = depth == 15 ? 0x03E0 : 0x07E0, blue = 0x001F;
    for (int32_t y = 0; y < 600; ++y) {
        auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(desc.bits) + desc.pitch * y);
        for (int32_t x = 0; x < 800; ++x) row[x] = y < 200 ? red : y < 400 ? green : (x < 400 ? blue : 0xFFFF);
    }
    back->Unlock();
    // The screenshot reads the presented frame, so the bands drawn into the back buffer must be
    // presented first.
    GetDisplay()->Present(0);

    // The quota starts at 100 and each successful shot takes one from it and adds one to the
    // number.
    EXPECT_EQ(manager->GetScreenshotQuota(), 100);
    EXPECT_EQ(manager->TakeScreenshot(), 1);
    EXPECT_EQ(manager->GetScreenshotNumber(), 2);
    EXPECT_EQ(manager->GetScreenshotQuota(), 99);
    const fs::path save = fs::path(folders.game()) / "Save";
    EXPECT_EQ(Names(save), (std::vector<std::string>{"ScreenShot001.jpg"}));
    Decoded d;
    ASSERT_TRUE(Decode((save / "ScreenShot001.jpg").string(), &d));
    ASSERT_EQ(d.width, 800);
    ASSERT_EQ(d.height, 600);
    ASSERT_EQ(d.components, 3);
    const struct {
        int x, y, r, g, b;
    } probes[] = {{100, 100, 0xF8, 0, 0}, {700, 300, 0, depth == 15 ? 0xF8 : 0xFC, 0}, {200, 500, 0, 0, 0xF8},
                  {600, 500, 0xF8, depth == 15 ? 0xF8 : 0xFC, 0xF8}};
    // The probes sit inside the bands, away from their edges, and allow a difference of 12 for
    // JPEG loss; full channels come out as 0xF8, and green as 0xFC at depth 16.
    for (const auto& p : probes) {
        const uint8_t* px = d.rgb.data() + (static_cast<size_t>(p.y) * 800 + p.x) * 3;
        EXPECT_NEAR(px[0], p.r, 12) << p.x << "," << p.y;
        EXPECT_NEAR(px[1], p.g, 12) << p.x << "," << p.y;
        EXPECT_NEAR(px[2], p.b, 12) << p.x << "," << p.y;
    }
}

TEST_F(ManagerTest, NumbersGoPast999AndOnAfterARestart)
{
    const fs::path save = fs::path(folders.game()) / "Save";
    fs::create_directory(save);
    Touch(save / "ScreenShot999.jpg");
    manager->ScanScreenshots();
    // The scan found 999, so this shot is written with four digits as ScreenShot1000.jpg.
    EXPECT_EQ(manager->TakeScreenshot(), 1);
    EXPECT_TRUE(fs::is_regular_file(save / "ScreenShot1000.jpg"));
    // Rescanning must count the four-digit name, or the next shot would reuse an old number.
    manager->ScanScreenshots(); // as a later start does
    EXPECT_EQ(manager->GetScreenshotNumber(), 1001);
    EXPECT_EQ(manager->TakeScreenshot(), 1);
    EXPECT_TRUE(fs::is_regular_file(save / "ScreenShot1001.jpg"));
}

TEST_F(ManagerTest, AnExistingFileIsNeverReplaced)
{
    const fs::path save = fs::path(folders.game()) / "Save";
    fs::create_directory(save);
    Touch(save / "ScreenShot005.jpg", "keep");
    fs::create_directory(save / "ScreenShot006.jpg");
    // 005 is a file and 006 a directory, so the shot skips both, is written as 007, and the number
    // moves on to 8.
    manager->SetScreenshotNumber(5);
    EXPECT_EQ(manager->TakeScreenshot(), 1);
    EXPECT_EQ(ReadAll(save / "ScreenShot005.jpg"), "keep");
    EXPECT_TRUE(fs::is_regular_file(save / "ScreenShot007.jpg"));
    EXPECT_EQ(manager->GetScreenshotNumber(), 8);
    EXPECT_EQ(Names(save), (std::vector<std::string>{"ScreenShot005.jpg", "ScreenShot006.jpg", "ScreenShot007.jpg"}));
}

TEST_F(ManagerTest, AFileNamedSaveStopsTheFileButNotTheCount)
{
    const fs::path save = fs::path(folders.game()) / "Save";
    Touch(save, "not a folder");
    // A file named Save makes the shot fail, yet the number still advances to 2 and the quota
    // drops to 99, while the file's contents and the game folder stay unchanged.
    EXPECT_EQ(manager->TakeScreenshot(), 0);
    EXPECT_EQ(manager->GetScreenshotNumber(), 2);
    EXPECT_EQ(manager->GetScreenshotQuota(), 99);
    EXPECT_EQ(ReadAll(save), "not a folder");
    EXPECT_EQ(Names(folders.game()), (std::vector<std::string>{"Save"}));
}

TEST_F(ManagerTest, TheEleventhShotOfAPlayIsRefusedWithAMessage)
{
    EnterScreen(1);
    while (states->GetMessageCount() > 0) states->PopManagerMessage(17);
    // With a quota of 10, ten shots succeed without sending any message.
    manager->SetScreenshotQuota(10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(manager->TakeScreenshot(), 1) << i;
    EXPECT_EQ(states->GetMessageCount(), 0);
    // The eleventh shot is refused: the number stays 11, the quota sits at 0, no ScreenShot011.jpg
    // is written, and one type 17 message with value 103 is queued.
    EXPECT_EQ(manager->TakeScreenshot(), 0);
    EXPECT_EQ(manager->GetScreenshotNumber(), 11);
    EXPECT_EQ(manager->GetScreenshotQuota(), 0);
    ASSERT_EQ(states->GetMessageCount(), 1);
    const ManagerMessage m = states->PopManagerMessage(17);
    EXPECT_EQ(m.type, 17);
    EXPECT_EQ(m.value, 103);
    EXPECT_EQ(Names(fs::path(folders.game()) / "Save").size(), 10u);
    EXPECT_FALSE(fs::exists(fs::path(folders.game()) / "Save" / "ScreenShot011.jpg"));
}
