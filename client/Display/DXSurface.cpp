/*
 * Keeps an image both as 16-bit pixel copies per frame in memory and as one platform surface or
 * texture per frame built from them, and wraps a device font in GdiFont. Load and LoadFromMemory
 * parse a pack entry, create each frame's surface and copy its pixels in through FillFrameSurface;
 * LoadOpaque keeps only the pixels and leaves surface creation to Reload on the first draw.
 * ReleaseSurfaces drops surfaces but keeps pixels (loadState 2), Unload drops both (loadState 1),
 * and a full load or Reload sets loadState 3. Most per-frame getters read the slot at
 * currentFrame, so methods that walk frames set it and put it back. Lock, LockAlpha and GetDC are
 * counted, so nested callers share one platform lock or context.
 */
#include "Display/DXSurface.h"

#include "Display/DisplayManager.h"

#include "Display/PackReader.h"
#include "Display/SurfaceRegistry.h"
#include "Network/SessionData.h"
#include "Utility/ErrorReport.h"
#include "Utility/SystemBase.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

const char* const kSource = "Display\\DXSurface";
const char* const kCaption = "경고";

// Every platform failure goes out through ReportHResult with this module's caption and source
// name.
void Report(plat::HRESULT hr) { ReportHResult(1, kCaption, hr, -1, kSource); }

// Chooses the message for a pack entry that could not be read, by pack slot 0, 1 or 2; other slots
// get no message of their own.
const char* MissingEntryText(int32_t slot)
{
    switch (slot) {
    case 0: return "\r아바타 정보를 로딩하지 못했습니다. \r     게임을 다시 설치하십시오.";
    case 1: return "\r인터페이스 정보를 로딩하지 못했습니다. 게임을 다시 설치하십시오.";
    case 2: return "\r게임 정보를 로딩하지 못했습니다. 게임을 다시 설치하십시오.";
    default: return "";
    }
}

void ReportBadHeader(const char* name)
{
    // snprintf cuts an over-long entry name to fit the 512 bytes instead of writing past them.
    char text[512];
    std::snprintf(text, sizeof text, "\r%s 파일 해더 정보를 로딩하지 못했습니다. 게임을 다시 설치하십시오.", name);
    ReportError(1, kCaption, text, -1, kSource);
}

// Only the text after the last dot is compared, case-insensitively, so "a.KVT" is a texture name
// and a name without a dot never is.
bool IsTextureName(const char* name)
{
    const char* dot = std::strrchr(name, '.');
    return dot && strcasecmp(dot + 1, "kvt") == 0;
}

// Smallest power of two not below v, capped at 2^30: 300 gives 512, 256 stays 256, and 0 or 1 give
// 1.
uint32_t NextPow2(uint32_t v)
{
    uint32_t p = 1;
    while (p < v && p < (1u << 30)) p <<= 1;
    return p;
}

// Locks a surface, restoring it while it reports itself lost.
plat::HRESULT LockRestoring(plat::Surface* s, const plat::Rect* rect, plat::SurfaceDesc* desc)
{
    // Each lost-surface result leads to a Restore and a second Lock; if Restore fails the loop
    // stops and the lost code is returned.
    plat::HRESULT hr = s->Lock(rect, desc);
    while (hr == plat::DDERR_SURFACELOST) {
        if (plat::Failed(s->Restore())) break;
        hr = s->Lock(rect, desc);
    }
    return hr;
}

} // namespace

// ---------------------------------------------------------------- GdiFont

GdiFont::~GdiFont() { Release(); }

int GdiFont::Release()
{
    // The handle is cleared after deletion, so the destructor's Release after an explicit one
    // deletes a null pointer, which does nothing.
    delete handle;
    handle = nullptr;
    return 1;
}

int32_t GdiFont::Create(const char* faceName, int32_t width, int32_t height, int32_t weight)
{
    // Calling Create again replaces the earlier font.
    if (handle) Release();
    const char* wanted = faceName ? faceName : "宋体";
    // face keeps the requested name, zero-filled and cut so a terminating 0 always remains.
    std::memset(face, 0, sizeof face);
    std::strncpy(face, wanted, sizeof face - 1);
    handle = plat::Font::Create(height, width, weight, wanted);
    // When the requested face cannot be made, a fixed default face is tried and recorded instead;
    // the result is 0 when a font exists, 1 when even that fails.
    if (!handle) {
        std::strncpy(face, "宋体", sizeof face - 1);
        handle = plat::Font::Create(height, width, weight, face);
    }
    return handle ? 0 : 1;
}

// -------------------------------------------------------------- DXSurface

DXSurface::DXSurface()
{
    // A couple-play room lays two fields side by side on its pages.
    pageWidth = g_SessionData.currentRoom.mode == 3 ? 800 : 512;
    // Mode 1 points drawCallback at DrawOpaque until a load chooses otherwise.
    SetDrawMode(1);
}

DXSurface::~DXSurface() { Release(); }

int DXSurface::Release()
{
    // The fonts go with the surface: nothing may keep pointing at them.
    if (dc) dc->SelectFont(plat::GetSystemFont());
    // The selected and saved fonts are forgotten before the fonts themselves are deleted.
    selectedFont = nullptr;
    savedFont = nullptr;
    for (GdiFont* f : fonts) delete f;
    fonts.clear();
    // A context still held is handed back to the current frame's surface while that surface
    // exists.
    if (dcCount > 0 && dc) {
        if (plat::Surface* s = GetDDS()) s->ReleaseDC(dc);
    }
    dc = nullptr;
    dcCount = 0;
    // Surfaces still locked are unlocked before they are released.
    for (plat::Surface*& s : surfaces)
        if (s) {
            if (s->IsLocked()) s->Unlock();
            s->Release();
            s = nullptr;
        }
    for (plat::Surface*& s : alphaSurfaces)
        if (s) {
            if (s->IsLocked()) s->Unlock();
            s->Release();
            s = nullptr;
        }
    surfaces.clear();
    alphaSurfaces.clear();
    // Lock counts go to 0 so the next Lock takes a fresh platform lock.
    lockCount = alphaLockCount = 0;
    pixels.clear();
    alphas.clear();
    frames.clear();
    frameWidths.clear();
    frameHeights.clear();
    clipRects.clear();
    // With no display the image counts as off-screen, and GetBitDepth falls back to pixelFormat.
    display = nullptr;
    return 0;
}

void DXSurface::SetDrawMode(uint16_t mode)
{
    drawMode = mode;
    // Any mode other than 1 goes through DrawBlended, which itself sends every mode but 3 back to
    // DrawOpaque.
    drawCallback = mode == 1 ? &ImageBase::DrawOpaque : &ImageBase::DrawBlended;
}

// Grows the per-frame arrays to at least count entries (0 is treated as 1) and never shrinks them;
// alphaSurfaces is not grown here.
bool DXSurface::EnsureFrameArrays(size_t count)
{
    if (count == 0) count = 1;
    if (frameWidths.size() < count) frameWidths.resize(count, 0);
    if (frameHeights.size() < count) frameHeights.resize(count, 0);
    if (clipRects.size() < count) clipRects.resize(count, plat::Rect{});
    if (surfaces.size() < count) surfaces.resize(count, nullptr);
    return true;
}

// These getters return null or 0 when currentFrame lies beyond the arrays, so a frame with no slot
// reads as empty.
plat::Surface* DXSurface::GetDDS() const { return currentFrame < surfaces.size() ? surfaces[currentFrame] : nullptr; }
plat::Surface* DXSurface::GetDDSAlpha() const { return currentFrame < alphaSurfaces.size() ? alphaSurfaces[currentFrame] : nullptr; }
int32_t DXSurface::GetWidth() const { return currentFrame < frameWidths.size() ? static_cast<int32_t>(frameWidths[currentFrame]) : 0; }
int32_t DXSurface::GetHeight() const { return currentFrame < frameHeights.size() ? static_cast<int32_t>(frameHeights[currentFrame]) : 0; }
// On a display the display's depth wins; otherwise the depth stored from the last ReadPixelFormat
// is used.
int32_t DXSurface::GetBitDepth() const { return display && g_Display ? g_Display->GetBitDepth() : pixelFormat.depth; }

// Makes the offscreen surface for currentFrame and records its size and clip; the unnamed third
// argument is ignored.
plat::HRESULT DXSurface::Create(int32_t width, int32_t height, int32_t, uint32_t keyColour)
{
    using namespace plat;
    display = g_Display;
    if (!display || !display->GetDirectDraw()) return 1;
    if (width <= 0 || height <= 0) return E_INVALIDARG;
    clipRect = Rect{0, 0, display->GetWidth(), display->GetHeight()};
    EnsureFrameArrays(currentFrame + 1);
    Surface* s = nullptr;
    // The surface is rounded up to a multiple of 4 in each direction, e.g. 637x50 becomes 640x52,
    // while frameWidths keeps 637 so GetWidth reports the asked size.
    const HRESULT hr = display->CreateOffscreenSurface((width + 3) & ~3, (height + 3) & ~3, &s);
    if (Failed(hr)) {
        Report(hr);
        return hr;
    }
    // A surface already in this slot is released, so one frame can be created again.
    if (surfaces[currentFrame]) surfaces[currentFrame]->Release();
    surfaces[currentFrame] = s;
    frameWidths[currentFrame] = static_cast<uint32_t>(width);
    frameHeights[currentFrame] = static_cast<uint32_t>(height);
    clipRects[currentFrame] = Rect{0, 0, width, height};
    display->ReadPixelFormat(this);
    // A key colour of 0 means no colour key is set on the surface.
    if (keyColour != 0) SetColorKey(keyColour);
    // An image made by Create alone counts as one frame.
    if (header.frameCount == 0) header.frameCount = 1;
    return S_OK;
}

// Makes a system-memory texture for currentFrame, sized to the display's texture rules: 600x200
// becomes 1024x256 when powers of two are required, and 1024x1024 when textures must also be
// square.
plat::HRESULT DXSurface::CreateTexture(int32_t width, int32_t height)
{
    using namespace plat;
    display = g_Display;
    if (!display || !display->GetDirectDraw()) return 1;
    if (width <= 0 || height <= 0) return E_INVALIDARG;
    clipRect = Rect{0, 0, display->GetWidth(), display->GetHeight()};
    EnsureFrameArrays(currentFrame + 1);
    uint32_t tw = static_cast<uint32_t>(width), th = static_cast<uint32_t>(height);
    const TextureCaps& caps = display->GetTextureCaps();
    if (caps.pow2) {
        tw = NextPow2(tw);
        th = NextPow2(th);
    }
    if (caps.squareOnly) tw = th = std::max(tw, th);
    SurfaceDesc d;
    d.width = static_cast<int32_t>(tw);
    d.height = static_cast<int32_t>(th);
    d.hasPixelFormat = true;
    d.pixelFormat.bitCount = 16;
    // The rasteriser samples textures from system memory.
    d.caps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
    Surface* s = nullptr;
    HRESULT hr = display->GetDirectDraw()->CreateSurface(d, &s);
    if (Failed(hr)) {
        Report(hr);
        return hr;
    }
    if (surfaces[currentFrame]) surfaces[currentFrame]->Release();
    surfaces[currentFrame] = s;
    // Images with the alpha magic get a second texture of the same size for the alpha plane;
    // alphaSurfaces is grown first to match surfaces.
    if (header.magic == kImageMagicAlpha) {
        if (alphaSurfaces.size() < surfaces.size()) alphaSurfaces.resize(surfaces.size(), nullptr);
        Surface* a = nullptr;
        hr = display->GetDirectDraw()->CreateSurface(d, &a);
        if (Failed(hr)) {
            Report(hr);
            return hr;
        }
        if (alphaSurfaces[currentFrame]) alphaSurfaces[currentFrame]->Release();
        alphaSurfaces[currentFrame] = a;
    }
    frameWidths[currentFrame] = static_cast<uint32_t>(width);
    frameHeights[currentFrame] = static_cast<uint32_t>(height);
    // The clip covers the whole texture, which may be larger than the width and height recorded
    // above.
    clipRects[currentFrame] = Rect{0, 0, static_cast<int32_t>(tw), static_cast<int32_t>(th)};
    display->ReadPixelFormat(this);
    if (header.frameCount == 0) header.frameCount = 1;
    return S_OK;
}

// Reads the entry's bytes from the pack for slot and hands them to LoadFromMemory; a null name, no
// display or a missing entry give 0, and only the missing entry is reported.
int DXSurface::Load(const char* entryName, int32_t slot, int32_t layerIndex)
{
    if (!entryName) return 0;
    display = g_Display;
    if (!display || !display->GetDirectDraw()) return 0;
    std::vector<uint8_t> bytes;
    if (!ReadPackEntryBytes(slot, entryName, &bytes)) {
        layer = layerIndex;
        packSlot = slot;
        ReportError(1, kCaption, MissingEntryText(slot), -1, kSource);
        return 0;
    }
    return LoadFromMemory(entryName, bytes.data(), bytes.size(), slot, layerIndex);
}

// Parses the entry, rebuilds every per-frame array for its frame count and creates and fills one
// surface per frame; 1 on success, 0 on a null name, no display, a bad entry or a frame that
// cannot be filled.
int DXSurface::LoadFromMemory(const char* entryName, const uint8_t* data, size_t size, int32_t slot, int32_t layerIndex)
{
    if (!entryName) return 0;
    display = g_Display;
    if (!display || !display->GetDirectDraw()) return 0;
    layer = layerIndex;
    packSlot = slot;
    SetName(entryName);
    ImageEntry entry;
    // A damaged entry (bad header, or frames cut short) is refused whole.
    if (ParseSurfaceEntry(data, size, &entry) != EntryError::None) {
        ReportBadHeader(name);
        return 0;
    }
    header = entry.header;
    // textureFlag decides, here and in Reload, whether frames become textures or offscreen
    // surfaces.
    textureFlag = IsTextureName(entryName) ? 1 : 0;
    const int32_t depth = display->GetBitDepth();
    colourKey = 0;
    // A non-zero key colour switches to mode 2, a colour-keyed copy, with the key converted from
    // the file's pixel form to the display's.
    if (header.keyColour != 0) {
        SetDrawMode(2);
        colourKey = ConvertFilePixel(header.keyColour, depth);
    }
    // Memory is checked before the frames are allocated.
    if (g_SystemBase) g_SystemBase->CheckPhysicalMemory(1);
    if (g_DisplayManager) g_DisplayManager->CheckVideoMemory(1);

    const size_t n = entry.frames.size();
    // Surfaces from an earlier load are released before the arrays are resized, so loading a
    // different entry into the same object leaves none behind.
    for (plat::Surface*& s : surfaces)
        if (s) s->Release();
    surfaces.assign(n, nullptr);
    frameWidths.assign(n, 0);
    frameHeights.assign(n, 0);
    clipRects.assign(n, plat::Rect{});
    frames = entry.frames;
    pixels.assign(n, {});
    // Alpha arrays exist only for entries with an alpha plane; otherwise they stay empty, which
    // FillAlphaSurface checks.
    alphas.assign(entry.HasAlpha() ? n : 0, {});
    for (plat::Surface*& s : alphaSurfaces)
        if (s) s->Release();
    alphaSurfaces.assign(entry.HasAlpha() ? n : 0, nullptr);

    for (size_t i = 0; i < n; ++i) {
        // Create and CreateTexture work on currentFrame, so it is moved to frame i first.
        currentFrame = static_cast<uint32_t>(i);
        const FrameRecord& r = frames[i];
        if (textureFlag) CreateTexture(r.width, r.height);
        else Create(r.width, r.height, 0, colourKey);
        const ImageEntry::Span& sp = entry.spans[i];
        // A frame of no pixels has nothing to copy (and no buffer to copy to).
        pixels[i].resize(sp.pixelCount);
        if (sp.pixelCount) std::memcpy(pixels[i].data(), data + sp.pixels, sp.pixelCount * 2);
        // A frame that cannot be filled ends the whole load with 0 and currentFrame back at 0;
        // surfaces made for earlier frames remain in the arrays.
        if (FillFrameSurface(static_cast<uint32_t>(i)) <= 0) {
            currentFrame = 0;
            return 0;
        }
        if (entry.HasAlpha()) {
            alphas[i].assign(data + sp.alpha, data + sp.alpha + sp.alphaBytes);
            FillAlphaSurface(static_cast<uint32_t>(i));
        }
    }
    currentFrame = 0;
    // Only the first load (loadState 0) registers the image, so loading it again does not add it
    // to the registry twice.
    if (loadState == 0 && g_SurfaceRegistry) g_SurfaceRegistry->Add(this, layer);
    loadState = 3;
    return 1;
}

// Copies pixels[frame] into that frame's surface under one lock of the frame's width and height;
// returns 0 only when the lock fails.
int32_t DXSurface::FillFrameSurface(uint32_t frame)
{
    const uint32_t saved = currentFrame;
    currentFrame = frame;
    const int32_t w = GetWidth(), h = GetHeight();
    const plat::Rect r{0, 0, w, h};
    if (Lock(&r) <= 0) {
        currentFrame = saved;
        return 0;
    }
    const int32_t depth = GetBitDepth();
    const std::vector<uint16_t>& src = pixels[frame];
    // Pixels are written only at 15 or 16 bits and only when the frame holds at least width times
    // height words; otherwise the surface is unlocked unchanged and 1 is still returned.
    if ((depth == 15 || depth == 16) && src.size() >= static_cast<size_t>(w) * h) {
        uint8_t* base = static_cast<uint8_t*>(lockDesc.bits);
        for (int32_t y = 0; y < h; ++y) {
            // Rows are addressed by the lock's pitch, since a surface rounded to 4 or a texture
            // can be wider than the frame.
            uint16_t* row = reinterpret_cast<uint16_t*>(base + static_cast<size_t>(y) * lockDesc.pitch);
            const uint16_t* s = src.data() + static_cast<size_t>(y) * w;
            // 15-bit data and pixels already in display layout are copied row by row; at 16 bits
            // each file pixel is converted with ConvertFilePixel.
            if (depth == 15 || displayFormatPixels) std::memcpy(row, s, static_cast<size_t>(w) * 2);
            else
                for (int32_t x = 0; x < w; ++x) row[x] = ConvertFilePixel(s[x], 16);
        }
    }
    Unlock();
    currentFrame = saved;
    return 1;
}

// Writes each alpha byte of the frame as a grey pixel in the alpha surface; 0 when the frame has
// no alpha plane or the lock fails.
int32_t DXSurface::FillAlphaSurface(uint32_t frame)
{
    const uint32_t saved = currentFrame;
    currentFrame = frame;
    const int32_t w = GetWidth(), h = GetHeight();
    const plat::Rect r{0, 0, w, h};
    if (frame >= alphas.size() || LockAlpha(&r) <= 0) {
        currentFrame = saved;
        return 0;
    }
    const int32_t depth = GetBitDepth();
    const std::vector<uint8_t>& a = alphas[frame];
    if (a.size() >= static_cast<size_t>(w) * h) {
        uint8_t* base = static_cast<uint8_t*>(alphaLockDesc.bits);
        for (int32_t y = 0; y < h; ++y) {
            uint16_t* row = reinterpret_cast<uint16_t*>(base + static_cast<size_t>(y) * alphaLockDesc.pitch);
            for (int32_t x = 0; x < w; ++x) row[x] = AlphaToGrey(a[static_cast<size_t>(y) * w + x], depth);
        }
    }
    UnlockAlpha();
    currentFrame = saved;
    return 1;
}

// Reads only the pixel data of an entry with the plain pixel magic, keeping frame sizes and clips
// but making no surfaces; a missing entry is reported with slot 0's message whatever the slot.
int DXSurface::LoadOpaque(const char* entryName, int32_t slot, int32_t layerIndex)
{
    if (!entryName) return 0;
    display = g_Display;
    if (!display || !display->GetDirectDraw()) return 0;
    layer = layerIndex;
    packSlot = slot;
    std::vector<uint8_t> bytes;
    if (!ReadPackEntryBytes(slot, entryName, &bytes)) {
        ReportError(1, kCaption, MissingEntryText(0), -1, kSource);
        return 0;
    }
    SetName(entryName);
    ImageEntry entry;
    if (ParseSurfaceEntry(bytes.data(), bytes.size(), &entry) != EntryError::None || entry.header.magic != kImageMagicPixels) {
        ReportBadHeader(name);
        return 0;
    }
    header = entry.header;
    textureFlag = IsTextureName(entryName) ? 1 : 0;
    colourKey = 0;
    if (header.keyColour != 0) {
        SetDrawMode(2);
        colourKey = ConvertFilePixel(header.keyColour, display->GetBitDepth());
    }
    if (g_SystemBase) g_SystemBase->CheckPhysicalMemory(1);
    const size_t n = entry.frames.size();
    frames = entry.frames;
    frameWidths.assign(n, 0);
    frameHeights.assign(n, 0);
    clipRects.assign(n, plat::Rect{});
    pixels.assign(n, {});
    for (size_t i = 0; i < n; ++i) {
        frameWidths[i] = frames[i].width;
        frameHeights[i] = frames[i].height;
        clipRects[i] = plat::Rect{0, 0, frames[i].width, frames[i].height};
        const ImageEntry::Span& sp = entry.spans[i];
        pixels[i].resize(sp.pixelCount);
        if (sp.pixelCount) std::memcpy(pixels[i].data(), bytes.data() + sp.pixels, sp.pixelCount * 2);
    }
    currentFrame = 0;
    if (loadState == 0 && g_SurfaceRegistry) g_SurfaceRegistry->Add(this, layer);
    loadState = 2;
    // The surfaces are made when the image is first drawn.
    display = nullptr;
    return 1;
}

// Reads the entry again by the stored name and slot and accepts it only when its frame count and
// every frame's width and height equal the records already kept, so sizes made earlier stay valid.
int32_t DXSurface::ReadPixelsFromPack()
{
    std::vector<uint8_t> bytes;
    if (!ReadPackEntryBytes(packSlot, name, &bytes)) {
        char text[512];
        std::snprintf(text, sizeof text, "파일 열기에 실패 하였습니다. : %s", name);
        ReportError(1, kCaption, text, -1, kSource);
        return 0;
    }
    if (g_SystemBase) g_SystemBase->CheckPhysicalMemory(1);
    ImageEntry entry;
    if (ParseSurfaceEntry(bytes.data(), bytes.size(), &entry) != EntryError::None || entry.frames.size() != frames.size()) {
        ReportBadHeader(name);
        return 0;
    }
    for (size_t i = 0; i < frames.size(); ++i)
        if (entry.frames[i].width != frames[i].width || entry.frames[i].height != frames[i].height) {
            ReportBadHeader(name);
            return 0;
        }
    pixels.assign(frames.size(), {});
    for (size_t i = 0; i < frames.size(); ++i) {
        const ImageEntry::Span& sp = entry.spans[i];
        pixels[i].resize(sp.pixelCount);
        if (sp.pixelCount) std::memcpy(pixels[i].data(), bytes.data() + sp.pixels, sp.pixelCount * 2);
    }
    loadState = 2;
    return 1;
}

// Rebuilds surfaces from the pixels in memory, first reading the pixels back from the pack, inside
// OpenImagePack and CloseImagePack, when Unload dropped them; 1 on success.
int32_t DXSurface::Reload()
{
    display = g_Display;
    if (!display || !display->GetDirectDraw()) return 0;
    if (pixels.empty()) {
        // Nothing to rebuild from: the image stays released (no display), so
        // a draw does not try, and report, a second time in the same call.
        if (name[0] == '\0' || frames.empty()) {
            if (surfaces.empty()) display = nullptr;
            return 0;
        }
        OpenImagePack(packSlot);
        const int32_t ok = ReadPixelsFromPack();
        CloseImagePack(packSlot);
        if (!ok) {
            if (surfaces.empty()) display = nullptr;
            return 0;
        }
    }
    const size_t n = pixels.size();
    EnsureFrameArrays(n);
    for (size_t i = 0; i < n; ++i) {
        currentFrame = static_cast<uint32_t>(i);
        // Only frames without a surface are created; ones that still exist are just filled again.
        if (!surfaces[i]) {
            // Sizes come from the frame records, or from frameWidths and frameHeights for frames
            // beyond them, such as a page made by Create.
            const int32_t w = i < frames.size() ? frames[i].width : static_cast<int32_t>(frameWidths[i]);
            const int32_t h = i < frames.size() ? frames[i].height : static_cast<int32_t>(frameHeights[i]);
            if (textureFlag) CreateTexture(w, h);
            else Create(w, h, 0, colourKey);
        }
        if (FillFrameSurface(static_cast<uint32_t>(i)) <= 0) {
            currentFrame = 0;
            return 0;
        }
        // Alpha planes are refilled only for images with the alpha magic.
        if (header.magic == kImageMagicAlpha) FillAlphaSurface(static_cast<uint32_t>(i));
    }
    currentFrame = 0;
    loadState = 3;
    return 1;
}

// Drops the display's surfaces while keeping pixels, frame records and alpha planes; loadState 2
// and a null display make the next draw, finding no surfaces, call Reload.
void DXSurface::ReleaseSurfaces()
{
    if (dcCount > 0 && dc)
        if (plat::Surface* s = GetDDS()) s->ReleaseDC(dc);
    dc = nullptr;
    dcCount = 0;
    for (plat::Surface*& s : surfaces)
        if (s) {
            if (s->IsLocked()) s->Unlock();
            s->Release();
        }
    surfaces.clear();
    lockCount = 0;
    loadState = 2;
    display = nullptr;
}

// Drops pixels as well as surfaces, so the next Reload must read the pack; an image with no pixels
// is left as it is.
void DXSurface::Unload()
{
    if (pixels.empty()) return;
    ReleaseSurfaces();
    pixels.clear();
    loadState = 1;
}

// Restores lost surfaces and refills them from memory; -1 when the current frame has no surface.
plat::HRESULT DXSurface::Restore()
{
    if (!GetDDS()) return -1;
    // In full screen the back buffer is restored through the primary surface rather than by
    // itself.
    if (LiveDisplay() && this == display->GetBackBuffer() && display->IsFullScreen()) {
        DXSurface* primary = display->GetPrimarySurface();
        plat::Surface* p = primary ? primary->GetDDS() : nullptr;
        return p ? p->Restore() : -1;
    }
    plat::HRESULT hr = plat::S_OK;
    // hr ends as the result of the last surface restored.
    for (size_t i = 0; i < surfaces.size(); ++i) {
        currentFrame = static_cast<uint32_t>(i);
        if (surfaces[i]) hr = surfaces[i]->Restore();
    }
    // Restoring brings the memory back but not its contents, so a named image with pixels is
    // filled again through Reload.
    if (!plat::Failed(hr) && name[0] != '\0' && !pixels.empty()) {
        Reload();
        SetFrame(0);
    }
    return hr;
}

// Makes a pageWidth by 512 surface filled with pixel 0 and drawn in mode 2.
int DXSurface::CreateBlankPage()
{
    if (plat::Failed(Create(pageWidth, 512, 0, 0)) || !GetDDS()) return 0;
    Fill(0, nullptr);
    SetDrawMode(2);
    loadState = 3;
    return 1;
}

// Puts the low 8 bits of v into every channel: 255 gives 0xFFFF at 16 bits and 0x7FFF at 15, and
// 128 gives 0x8410 at 16 bits.
uint16_t DXSurface::GreyPixel(uint32_t v, int32_t depth)
{
    v &= 0xFF;
    if (depth == 15) return static_cast<uint16_t>(((v & 0xF8) << 7) | ((v & 0xF8) << 2) | (v >> 3));
    return static_cast<uint16_t>(((v & 0xF8) << 8) | ((v & 0xFC) << 3) | (v >> 3));
}

// Builds a one-frame texture page pageWidth wide and 512 high whose side columns take grey(row)
// and whose other columns are white.
template <class G>
int DXSurface::MakePage(G&& grey)
{
    display = g_Display;
    if (!display || !display->GetDirectDraw()) return 0;
    // The page follows the room at the moment it is made.
    pageWidth = g_SessionData.currentRoom.mode == 3 ? 800 : 512;
    const int32_t width = pageWidth;
    // The header and frame record are set by hand so Reload can rebuild the page from its pixels
    // like a loaded image.
    header.magic = kImageMagicPixels;
    header.frameCount = 1;
    header.keyColour = 0;
    FrameRecord r;
    r.width = static_cast<uint16_t>(width);
    r.height = 512;
    frames.assign(1, r);
    layer = 0;
    packSlot = 1;
    textureFlag = 1;
    currentFrame = 0;
    if (plat::Failed(CreateTexture(width, 512)) || !GetDDS()) return 0;
    const int32_t depth = GetBitDepth();
    pixels.assign(1, std::vector<uint16_t>(static_cast<size_t>(width) * 512));
    std::vector<uint16_t>& page = pixels[0];
    for (int32_t row = 0; row < 512; ++row)
        for (int32_t col = 0; col < width; ++col) {
            // Columns 0-2 and 195-604 stay white in every pattern.
            const bool side = (col >= 3 && col <= 194) || col >= 605;
            // On a 512-wide page only columns 3-194 take the pattern; a page 800 wide also
            // patterns columns 605-799.
            page[static_cast<size_t>(row) * width + col] = GreyPixel(side ? grey(row) : 255u, depth);
        }
    // The page pixels are already in display layout, so FillFrameSurface copies them without
    // conversion.
    displayFormatPixels = true;
    FillFrameSurface(0);
    loadState = 3;
    return 1;
}

int DXSurface::MakeBlackPage()
{
    // The black page is black in the middle columns too.
    const int ok = MakePage([](int32_t) { return 0u; });
    if (ok) {
        std::fill(pixels[0].begin(), pixels[0].end(), uint16_t{0});
        FillFrameSurface(0);
    }
    return ok;
}

int DXSurface::MakeFadeOutPage()
{
    return MakePage([](int32_t row) -> uint32_t {
        // Rows 192-287 fall from 255 at row 192 (96 x 2.65625) to 2 at row 287, rows 288-479 are
        // black, and the rows above and below are white.
        if (row >= 192 && row <= 287) return static_cast<uint32_t>((96 - (row - 192)) * 2.65625);
        if (row >= 288 && row <= 479) return 0;
        return 255;
    });
}

int DXSurface::MakeFadeInPage()
{
    return MakePage([](int32_t row) -> uint32_t {
        // Rows 0-191 are black, rows 192-287 rise from 0 to 252 (95 x 2.65625, truncated), and the
        // rest are white.
        if (row <= 191) return 0;
        if (row <= 287) return static_cast<uint32_t>((row - 192) * 2.65625);
        return 255;
    });
}

int DXSurface::MakeBumpPage()
{
    return MakePage([](int32_t row) -> uint32_t {
        if (row <= 191) return 0;
        // Rows 192-215 rise from 0 to 244 (23 x 10.625), rows 216-263 are white, and rows 264-287
        // fall from 255 to 10.
        if (row <= 215) return static_cast<uint32_t>((row - 192) * 10.625);
        if (row <= 263) return 255;
        if (row <= 287) return static_cast<uint32_t>((24 - (row - 264)) * 10.625);
        if (row <= 479) return 0;
        return 255;
    });
}

// The key is stored even when the current frame has no surface, which returns -1.
int32_t DXSurface::SetColorKey(uint32_t pixel)
{
    colourKey = pixel;
    plat::Surface* s = GetDDS();
    if (!s) return -1;
    s->SetColorKey(pixel);
    return 0;
}

// Clamps the rectangle to the current frame, e.g. {-5, 10, 900, 600} on a 640x480 frame becomes
// {0, 10, 640, 480}; a frame without a clip slot keeps nothing.
void DXSurface::SetClipRect(const plat::Rect& rect)
{
    if (currentFrame >= clipRects.size()) return;
    plat::Rect r = rect;
    r.left = std::max(r.left, 0);
    r.top = std::max(r.top, 0);
    r.right = std::min(r.right, GetWidth());
    r.bottom = std::min(r.bottom, GetHeight());
    clipRects[currentFrame] = r;
}

plat::Rect DXSurface::GetClipRect() const { return currentFrame < clipRects.size() ? clipRects[currentFrame] : plat::Rect{}; }

// Returns 1 without a display, 0 when the rectangle misses the clip, otherwise Fill's result.
int32_t DXSurface::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t pixel)
{
    if (!display) return 1;
    plat::Rect r;
    if (!plat::IntersectRect(&r, plat::Rect{left, top, right, bottom}, GetClipRect())) return 0;
    return Fill(pixel, &r);
}

plat::HRESULT DXSurface::Fill(uint32_t pixel, const plat::Rect* rect)
{
    plat::Surface* s = GetDDS();
    if (!s) return -1;
    // The colour fill waits until the blitter can take it.
    return s->Blt(rect, nullptr, nullptr, plat::DDBLT_COLORFILL | plat::DDBLT_WAIT, pixel);
}

plat::HRESULT DXSurface::FillColorRef(plat::COLORREF colour, const plat::Rect* rect)
{
    // The COLORREF is packed as 555 or 565 to match the depth.
    const plat::PixelLayout layout = GetBitDepth() == 15 ? plat::PixelLayout::RGB555 : plat::PixelLayout::RGB565;
    return Fill(plat::ColorRefToPixel(colour, layout), rect);
}

// Only the first call locks the platform surface and records lockRect; nested calls just raise the
// count and return it, so they see the outer lock's bits and rectangle whatever rect they pass.
int32_t DXSurface::Lock(const plat::Rect* rect)
{
    if (lockCount > 0) return ++lockCount;
    plat::Surface* s = GetDDS();
    if (!s) return -1;
    plat::HRESULT hr = LockRestoring(s, rect, &lockDesc);
    if (plat::Failed(hr)) {
        Report(hr);
        return hr;
    }
    // A null rect locks the whole surface.
    lockRect = rect ? *rect : plat::Rect{0, 0, s->Width(), s->Height()};
    lockCount = 1;
    return 1;
}

int32_t DXSurface::Unlock()
{
    // Each Unlock pairs with a Lock; only the last one unlocks the platform surface.
    if (lockCount <= 0) return 0;
    if (lockCount > 1) return --lockCount;
    plat::Surface* s = GetDDS();
    if (s) s->Unlock();
    lockCount = 0;
    return 0;
}

// Counted like Lock, but no lock rectangle is recorded for the alpha plane.
int32_t DXSurface::LockAlpha(const plat::Rect* rect)
{
    if (alphaLockCount > 0) return ++alphaLockCount;
    plat::Surface* s = GetDDSAlpha();
    if (!s) return -1;
    plat::HRESULT hr = LockRestoring(s, rect, &alphaLockDesc);
    if (plat::Failed(hr)) {
        Report(hr);
        return hr;
    }
    alphaLockCount = 1;
    return 1;
}

int32_t DXSurface::UnlockAlpha()
{
    if (alphaLockCount <= 0) return 0;
    if (alphaLockCount > 1) return --alphaLockCount;
    if (plat::Surface* s = GetDDSAlpha()) s->Unlock();
    alphaLockCount = 0;
    return 0;
}

// Copies the current frame onto the target with BltFast; an image with no surfaces is first
// rebuilt by Reload.
int DXSurface::DrawOpaque(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src)
{
    using namespace plat;
    if (!target) return -1;
    if (surfaces.empty() && !Reload()) return -1;
    Surface* s = GetDDS();
    Surface* t = target->GetDDS();
    if (!s || !t) return -1;
    Rect sr = src ? *src : Rect{0, 0, GetWidth(), GetHeight()};
    if (!IntersectRect(&sr, sr, GetClipRect())) return 0;
    Rect dr{x, y, x + sr.Width(), y + sr.Height()};
    Rect tclip;
    if (!IntersectRect(&tclip, target->GetClipRect(), Rect{0, 0, t->Width(), t->Height()})) return 0;
    Rect clipped;
    if (!IntersectRect(&clipped, dr, tclip)) return 0;
    // The source is trimmed by the amounts the destination lost: x = -10 with source {0,0,100,50}
    // gives destination {-10,0,90,50}, clipped to {0,0,90,50}, and source {10,0,100,50}.
    sr.left += clipped.left - dr.left;
    sr.top += clipped.top - dr.top;
    sr.right -= dr.right - clipped.right;
    sr.bottom -= dr.bottom - clipped.bottom;
    // Mode 2 adds the source colour key, so key-coloured pixels are not copied.
    uint32_t flags = DDBLTFAST_WAIT | (drawMode == 2 ? static_cast<uint32_t>(DDBLTFAST_SRCCOLORKEY) : 0u);
    HRESULT hr = t->BltFast(clipped.left, clipped.top, s, &sr, flags);
    // A lost surface is restored and this draw is skipped with 0.
    if (hr == DDERR_SURFACELOST) {
        Restore();
        return 0;
    }
    if (Failed(hr)) {
        Report(hr);
        return hr;
    }
    return 0;
}

// Mode 3 mixes source and target half and half in software; every other mode is a plain copy.
int DXSurface::DrawBlended(DXSurface* target, int32_t x, int32_t y, const plat::Rect* src)
{
    using namespace plat;
    if (drawMode != 3) return DrawOpaque(target, x, y, src);
    if (!target) return -1;
    if (surfaces.empty() && !Reload()) return -1;
    Surface* s = GetDDS();
    Surface* t = target->GetDDS();
    if (!s || !t) return -1;
    Rect sr = src ? *src : Rect{0, 0, GetWidth(), GetHeight()};
    // The mix reads the source and writes the target directly, so both are
    // kept inside their frames as well as inside the drawing area.
    if (!IntersectRect(&sr, sr, Rect{0, 0, s->Width(), s->Height()})) return 0;
    Rect dr{x, y, x + sr.Width(), y + sr.Height()};
    Rect area;
    // The drawing area is this image's clipRect, set to the display size at creation, not the
    // target's clip.
    if (!IntersectRect(&area, clipRect, Rect{0, 0, t->Width(), t->Height()})) return 0;
    Rect clipped;
    if (!IntersectRect(&clipped, dr, area)) return 0;
    sr.left += clipped.left - dr.left;
    sr.top += clipped.top - dr.top;
    // The source takes the clipped size directly so both loops cover the same number of pixels.
    sr.right = sr.left + clipped.Width();
    sr.bottom = sr.top + clipped.Height();

    if (target->Lock(&clipped) <= 0) return -1;
    // A target already locked by the caller keeps its outer lock: address
    // the area from that lock's corner, and only inside it.
    const Rect tl = target->GetLockRect();
    Rect inLock;
    if (!IntersectRect(&inLock, clipped, tl)) {
        target->Unlock();
        return 0;
    }
    sr.left += inLock.left - clipped.left;
    sr.top += inLock.top - clipped.top;
    if (Lock(&sr) <= 0) {
        target->Unlock();
        return -1;
    }
    const Rect sl = GetLockRect();
    // Shifting each pixel right and masking clears the bit each channel receives from the one
    // above, so two halves add without carry: in 565, white 0xFFFF and black 0 mix to 0x7BEF.
    const uint16_t m = GetBitDepth() == 15 ? (0x7BDE >> 1) : (0xF7DE >> 1);
    const SurfaceDesc& td = target->LockDesc();
    const SurfaceDesc& sd = lockDesc;
    for (int32_t row = 0; row < inLock.Height(); ++row) {
        // Each row is addressed from its own lock's corner, because a nested lock hands back the
        // outer lock's bits.
        uint16_t* d = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(td.bits) + static_cast<size_t>(inLock.top - tl.top + row) * td.pitch) + (inLock.left - tl.left);
        const uint16_t* p = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(sd.bits) + static_cast<size_t>(sr.top - sl.top + row) * sd.pitch) + (sr.left - sl.left);
        for (int32_t col = 0; col < inLock.Width(); ++col)
            d[col] = static_cast<uint16_t>(((d[col] >> 1) & m) + ((p[col] >> 1) & m));
    }
    Unlock();
    target->Unlock();
    return 0;
}

// ------------------------------------------------------------------- text

plat::DeviceContext* DXSurface::GetDC()
{
    if (dcCount > 0) {
        ++dcCount;
        return dc;
    }
    plat::Surface* s = GetDDS();
    if (!s) return nullptr;
    plat::DeviceContext* out = nullptr;
    if (plat::Failed(s->GetDC(&out)) || !out) return nullptr;
    dc = out;
    dcCount = 1;
    // The font this surface has selected stays its font across contexts.
    if (selectedFont) dc->SelectFont(selectedFont);
    return dc;
}

// -1 when no context is held; the last release hands it back to the surface.
int32_t DXSurface::ReleaseDC()
{
    if (dcCount <= 0) return -1;
    if (--dcCount > 0) return 0;
    if (plat::Surface* s = GetDDS()) s->ReleaseDC(dc);
    dc = nullptr;
    return 0;
}

// The surface owns the font and frees it in Release or DeleteFont; the font is kept and returned
// whether or not Create made a handle.
GdiFont* DXSurface::CreateFont(const char* face, int32_t width, int32_t height, int32_t weight)
{
    GdiFont* f = new GdiFont();
    f->Create(face, width, height, weight);
    fonts.push_back(f);
    return f;
}

// Only fonts in this surface's list are deleted; references to the handle are cleared first and
// the caller's pointer is set to null.
void DXSurface::DeleteFont(GdiFont** font)
{
    if (!font || !*font) return;
    auto it = std::find(fonts.begin(), fonts.end(), *font);
    if (it == fonts.end()) return;
    if (selectedFont == (*font)->handle) selectedFont = nullptr;
    if (savedFont == (*font)->handle) savedFont = nullptr;
    // A context still using the font is switched to the system font before the handle goes.
    if (dc && dc->CurrentFont() == (*font)->handle) dc->SelectFont(plat::GetSystemFont());
    fonts.erase(it);
    (*font)->Release();
    delete *font;
    *font = nullptr;
}

// Keeps one level of history: savedFont holds the previous font, so RestoreFont undoes only the
// last SelectFont.
void DXSurface::SelectFont(GdiFont* font)
{
    if (!font || !font->handle) return;
    savedFont = selectedFont;
    selectedFont = font->handle;
    if (dc) dc->SelectFont(selectedFont);
}

// With no saved font the context falls back to the system font.
void DXSurface::RestoreFont()
{
    selectedFont = savedFont;
    savedFont = nullptr;
    if (dc) dc->SelectFont(selectedFont ? selectedFont : plat::GetSystemFont());
}

// Runs draw with a transparent background, the given font and colour, then restores the context's
// old font and mode and releases it; with no context the surface is restored and -1 returned.
template <class F>
int32_t DXSurface::WithText(GdiFont* font, plat::COLORREF colour, F&& draw)
{
    plat::DeviceContext* c = GetDC();
    if (!c) {
        Restore();
        return -1;
    }
    const int32_t oldMode = c->SetBkMode(plat::TRANSPARENT);
    plat::Font* old = c->SelectFont(font ? font->handle : nullptr);
    c->SetTextColor(colour);
    const int32_t r = draw(*c);
    c->SelectFont(old);
    c->SetBkMode(oldMode);
    ReleaseDC();
    return r;
}

int32_t DXSurface::TextOut(const char* text, int32_t x, int32_t y, plat::COLORREF colour, GdiFont* font)
{
    if (!text) return -1;
    return WithText(font, colour, [&](plat::DeviceContext& c) { return c.TextOut(x, y, text) ? 0 : -1; });
}

int32_t DXSurface::DrawText(const char* text, plat::Rect* rect, plat::COLORREF colour, GdiFont* font, uint32_t format)
{
    if (!text || !rect) return -1;
    return WithText(font, colour, [&](plat::DeviceContext& c) { return c.DrawText(text, rect, format) > 0 ? 0 : -1; });
}

// Text that measures no wider than the rectangle is drawn on one line at its top-left; otherwise,
// or when it cannot be measured, it is word-wrapped in the rectangle.
int32_t DXSurface::DrawTextFit(const char* text, plat::Rect* rect, plat::COLORREF colour, GdiFont* font)
{
    if (!text || !rect) return -1;
    plat::TextSize size;
    bool measured = false;
    if (plat::DeviceContext* c = GetDC()) {
        plat::Font* old = c->SelectFont(font ? font->handle : nullptr);
        measured = c->GetTextExtentPoint32(text, &size);
        c->SelectFont(old);
        ReleaseDC();
    }
    if (measured && size.cx <= rect->Width()) return TextOut(text, rect->left, rect->top, colour, font);
    return DrawText(text, rect, colour, font, plat::DT_WORDBREAK);
}

// Draws the text in the outline colour at every offset in a columns by rows block, then in the
// main colour at the inner offsets; with columns 3 and rows 4 that is 12 outline draws and one
// fill at (1,1). Blocks smaller than 3 draw plain text.
int32_t DXSurface::TextOutOutlined(const char* text, int32_t x, int32_t y, plat::COLORREF colour, plat::COLORREF outline,
                                   int32_t columns, int32_t rows, GdiFont* font)
{
    if (columns < 3 || rows < 3) return TextOut(text, x, y, colour, font);
    if (!text) return -1;
    return WithText(font, outline, [&](plat::DeviceContext& c) {
        for (int32_t i = 0; i < columns; ++i)
            for (int32_t j = 0; j < rows; ++j) c.TextOut(x + i, y + j, text);
        c.SetTextColor(colour);
        for (int32_t i = 1; i <= columns - 2; ++i)
            for (int32_t j = 1; j <= rows - 3; ++j) c.TextOut(x + i, y + j, text);
        return 0;
    });
}

int32_t DXSurface::DrawTextOutlined(const char* text, const plat::Rect* rect, plat::COLORREF colour, plat::COLORREF outline,
                                    int32_t columns, int32_t rows, GdiFont* font)
{
    if (!text || !rect) return -1;
    if (columns < 3 || rows < 3) {
        plat::Rect r = *rect;
        return DrawText(text, &r, colour, font, 0);
    }
    return WithText(font, outline, [&](plat::DeviceContext& c) {
        auto at = [&](int32_t i, int32_t j) {
            // Each copy's rectangle is shifted by (i, j) with its right edge pulled in by 2
            // pixels.
            plat::Rect r{rect->left + i, rect->top + j, rect->right + i - 2, rect->bottom + j};
            c.DrawText(text, &r, 0);
        };
        for (int32_t i = 0; i < columns; ++i)
            for (int32_t j = 0; j < rows; ++j) at(i, j);
        c.SetTextColor(colour);
        for (int32_t i = 1; i <= columns - 2; ++i)
            for (int32_t j = 1; j <= rows - 3; ++j) at(i, j);
        return 0;
    });
}

// Draws the four edges with the context's current pen; LineTo leaves out its end point, so the
// bottom and right edges run one pixel further to include the corner at (right, bottom).
void DXSurface::DrawRectOutline(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    plat::DeviceContext* c = GetDC();
    if (!c) {
        Restore();
        return;
    }
    c->MoveTo(left, top);
    c->LineTo(right, top);
    c->MoveTo(left, top);
    c->LineTo(left, bottom);
    c->MoveTo(left, bottom);
    c->LineTo(right + 1, bottom);
    c->MoveTo(right, top);
    c->LineTo(right, bottom + 1);
    ReleaseDC();
}
