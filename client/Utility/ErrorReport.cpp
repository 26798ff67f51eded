/*
 * Turns a failure into a shown message. ReportError and the two ReportHResult forms build a
 * 256-byte text in Format, which adds the line and source file when a line is given and cuts the
 * text back to a whole character. Show then hands the text to the game's ShowError and falls back
 * to a system message box. ResultText maps a result code to its English text by searching a fixed
 * table. Nothing is kept between calls, since each report uses its own stack buffer.
 */
#include "Utility/ErrorReport.h"

#include "Utility/SystemBase.h"

#include "platform/system/MessageBox.h"
#include "platform/system/Paths.h"

#include <cstdio>
#include <cstring>

namespace {

// One row of the result table: a 32-bit result code and the text shown for it. The texts are
// string literals, so a returned pointer stays valid for the whole run.
struct ResultRow {
    uint32_t code;
    const char* text;
};

// Row codes are a base plus a decimal offset, so DD(5) is 0x88760005 and D3DX(3000) is 0xC8770BB8.
constexpr uint32_t DD(uint32_t n) { return 0x88760000u + n; }
constexpr uint32_t D3DX(uint32_t n) { return 0xC8770000u + n; }

// Two rows share this text, the general out-of-memory code and DD(380), so both show the same
// words.
const char kOutOfMemory[] = "DirectDraw does not have enough memory to perform the operation.";

// ResultText searches these rows from front to back and takes the first match. The codes are
// distinct, so the order of the rows does not change the answer.
const ResultRow kResults[] = {
    {0x80004001u, "Action not supported."},
    {0x80004005u, "Generic failure."},
    {0x8007000Eu, kOutOfMemory},
    {0x80070057u, "One or more of the parameters passed to the function are incorrect."},

    {DD(5), "This object is already initialized."},
    {DD(10), "This surface cannot be attached to the requested surface."},
    {DD(20), "This surface cannot be detached from the requested surface."},
    {DD(40), "Support is currently not available."},
    {DD(55), "An exception was encountered while performing the requested operation."},
    {DD(90), "The height of the provided rectangle is not a multiple of the required alignment."},
    {DD(95), "The requested format is not compatible with the primary surface."},
    {DD(100), "One or more of the capability bits passed to the callback are incorrect."},
    {DD(110), "The clip list is not valid."},
    {DD(120), "The requested display mode is not supported."},
    {DD(130), "The object was created with an invalid pointer or is not valid."},
    {DD(145), "The pixel format was not valid as specified."},
    {DD(150), "The rectangle provided was not valid."},
    {DD(160), "The operation cannot be carried out because one or more surfaces are locked."},
    {DD(170), "There is no 3D hardware present."},
    {DD(180), "There is no alpha hardware present or available."},
    {DD(205), "No clip list is available."},
    {DD(210), "The operation cannot be carried out because no color conversion hardware is present or available."},
    {DD(212), "The cooperative level has not been set."},
    {DD(215), "The surface does not currently have a color key."},
    {DD(220), "The operation cannot be carried out because there is no hardware support for the destination color key."},
    {DD(225), "The operation requires the application to have exclusive mode, but it does not."},
    {DD(230), "Flipping visible surfaces is not supported."},
    {DD(240), "There is no GDI present."},
    {DD(250), "The operation cannot be carried out because no mirroring hardware is present or available."},
    {DD(255), "The requested item was not found."},
    {DD(260), "The operation cannot be carried out because no overlay hardware is present or available."},
    {DD(280), "The operation cannot be carried out because no appropriate raster operation hardware is present or available."},
    {DD(290), "The operation cannot be carried out because no rotation hardware is present or available."},
    {DD(310), "The operation cannot be carried out because there is no hardware support for stretching."},
    {DD(316), "The surface is not using a 4-bit color palette and the requested operation requires one."},
    {DD(317), "The surface is not using a 4-bit color index palette and the requested operation requires one."},
    {DD(320), "The surface is not using an 8-bit color palette and the requested operation requires one."},
    {DD(330), "The operation cannot be carried out because no texture-mapping hardware is present or available."},
    {DD(335), "The operation cannot be carried out because there is no hardware support for vertical blank synchronized operations."},
    {DD(340), "The operation cannot be carried out because there is no hardware support for Z-buffers."},
    {DD(350), "The overlay surfaces cannot be Z-layered based on their Z-order because the hardware does not support it."},
    {DD(360), "The hardware needed for the requested operation has already been allocated."},
    {DD(380), kOutOfMemory},
    {DD(382), "The hardware does not support clipped overlays."},
    {DD(384), "Only one color key can be active on an overlay at a time."},
    {DD(387), "Access to this palette is being refused because the palette is already locked by another thread."},
    {DD(400), "No source color key was specified for this operation."},
    {DD(410), "This surface is already attached to the surface it is being attached to."},
    {DD(420), "This surface is already a dependency of the surface it is being made a dependency of."},
    {DD(430), "Access to this surface is being refused because the surface is already locked by another thread."},
    {DD(440), "Access to this surface is being refused because the surface is obscured."},
    {DD(450), "Access to this surface is being refused because the surface memory is gone. The DirectDrawSurface object representing this surface should have Restore called on it."},
    {DD(460), "The requested surface is not attached."},
    {DD(470), "The height requested by DirectDraw is too large."},
    {DD(480), "The size requested by DirectDraw is too large, although the individual height and width are correct."},
    {DD(490), "The width requested by DirectDraw is too large."},
    {DD(510), "The pixel format requested is not supported by DirectDraw."},
    {DD(520), "The bitmask in the pixel format requested is not supported by DirectDraw."},
    {DD(537), "A vertical blank is in progress."},
    {DD(540), "The previous blit operation that is transferring information to or from this surface is incomplete."},
    {DD(560), "The rectangle provided was not horizontally aligned on a required boundary."},
    {DD(561), "The GUID passed to DirectDrawCreate is not a valid DirectDraw driver identifier."},
    {DD(562), "A DirectDraw object representing this driver has already been created for this process."},
    {DD(563), "A hardware-only DirectDraw object creation was attempted but the driver did not support any hardware."},
    {DD(564), "This process already has created a primary surface."},
    {DD(565), "Software emulation is not available."},
    {DD(566), "The region passed to the clipper is too small."},
    {DD(567), "An attempt was made to set a clip list for a clipper object that is already monitoring a window."},
    {DD(568), "No clipper object is attached to the surface object."},
    {DD(569), "The clipper notification requires a window handle, or no window handle has been set as the cooperative level window."},
    {DD(570), "The window handle used by DirectDraw has been subclassed by another program."},
    {DD(571), "The cooperative level window handle has already been set; it cannot be reset while the process has surfaces or palettes."},
    {DD(572), "No palette object is attached to this surface."},
    {DD(573), "There is no hardware support for 16- or 256-color palettes."},
    {DD(574), "A clipper object is attached to the source surface passed into a fast blit call."},
    {DD(575), "There is no blitter hardware present."},
    {DD(576), "There is no DirectDraw raster operation hardware present."},
    {DD(577), "The overlay position was requested for an overlay that is hidden."},
    {DD(578), "The overlay position was requested for an overlay that has no destination."},
    {DD(579), "The position of the overlay on the destination is no longer legal."},
    {DD(580), "An overlay operation was attempted on a surface that is not an overlay."},
    {DD(581), "An attempt was made to set the cooperative level when it was already set to exclusive."},
    {DD(582), "An attempt was made to flip a surface that cannot be flipped."},
    {DD(583), "Primary and 3D surfaces, or surfaces that are implicitly created, cannot be duplicated."},
    {DD(584), "An attempt was made to unlock a surface that was not locked."},
    {DD(585), "Windows cannot create any more device contexts."},
    {DD(586), "No device context exists for this surface."},
    {DD(587), "This surface cannot be restored because it was created in a different mode."},
    {DD(588), "This surface cannot be restored because it is an implicitly created surface."},
    {DD(589), "The surface being used is not a palette-based surface."},
    {DD(2078), "The current texture filters cannot be used together."},
    {DD(2081), "The current render states cannot be used together."},
    {DD(2086), "The current textures cannot be used together because they use different palettes."},

    {D3DX(3000), "Direct3DX ran out of memory."},
    {D3DX(3001), "A null pointer was passed to Direct3DX."},
    {D3DX(3002), "The device index passed to Direct3DX is not valid."},
    {D3DX(3003), "No DirectDraw object is available."},
    {D3DX(3004), "No Direct3D object is available."},
    {D3DX(3005), "No Direct3D device is available."},
    {D3DX(3006), "No primary surface is available."},
    {D3DX(3007), "No Z-buffer is available."},
    {D3DX(3008), "No back buffer is available."},
    {D3DX(3009), "The device capabilities could not be updated."},
    {D3DX(3010), "The operation needs a Z-buffer, and none is attached."},
    {D3DX(3011), "The display mode is not valid."},
    {D3DX(3012), "One or more of the parameters passed to Direct3DX are not valid."},
    {D3DX(3013), "Direct3DX could not be initialized."},
    {D3DX(3014), "Direct3DX could not be started."},
    {D3DX(3015), "The requested operation failed because Direct3DX has not been initialized. Initialize Direct3DX by calling the D3DXInitialize function and trying again."},
    {D3DX(3016), "The data passed to Direct3DX is not aligned as required."},
    {D3DX(3017), "The file could not be found or read by Direct3DX."},
    {D3DX(3018), "The file format is not supported by Direct3DX."},
    {D3DX(3019), "The requested capability is not supported by the device."},
    {D3DX(3020), "The surface could not be loaded by Direct3DX."},
    {D3DX(3021), "The texture could not be created by Direct3DX."},
    {D3DX(3022), "The texture format is not supported by the device."},
    {D3DX(3023), "The mipmap levels could not be generated."},
    {D3DX(3024), "The palette could not be created or attached."},
    {D3DX(3025), "The pixel format could not be converted."},
    {D3DX(3026), "The rectangle passed to Direct3DX is not valid."},
    {D3DX(3027), "The image is too large for the device."},
    {D3DX(3028), "The context could not be created."},
    {D3DX(3029), "The context has been lost and must be recreated."},
    {D3DX(3030), "The full-screen mode could not be set."},
    {D3DX(3031), "The window could not be used for rendering."},
    {D3DX(3032), "The vertex data passed to Direct3DX is not valid."},
    {D3DX(3033), "The index data passed to Direct3DX is not valid."},
    {D3DX(3034), "The buffer passed to Direct3DX is too small."},
    {D3DX(3035), "Direct3DX encountered an internal error."},
};

// Pins the row count, so a row added or lost by mistake stops the build until this number is
// changed with it.
static_assert(sizeof kResults / sizeof kResults[0] == 129, "the result table has 129 rows");

// Cuts a message that filled its buffer at a character boundary, so that no
// half of a double-byte character is left at its end.
void TrimToCharBoundary(char* buf)
{
    // The walk goes forward from the start, one character at a time, because whether a byte leads
    // a character or trails one can only be told by reading from the beginning.
    size_t len = std::strlen(buf);
    const char* end = buf + len;
    const char* p = buf;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // A byte from 0x81 to 0xFE starts a multi-byte character and any other byte stands alone.
        // The check below treats a lead followed by a digit byte (0x30 to 0x39) as a four-byte
        // character, and any other lead as a two-byte one.
        const bool lead = c >= 0x81 && c != 0xFF;
        // A lead byte with too few bytes after it for its character.
        if (lead && (end - p < 2 || (end - p < 4 && p[1] >= 0x30 && p[1] <= 0x39))) break;
        p += plat::Cp936CharLen(p, end);
    }
    // The text is cut at the start of the incomplete character, or kept whole when the walk
    // reached its end. For example, a 255-byte message whose last byte is a lone lead byte loses
    // that byte and ends up 254 bytes long.
    buf[p - buf] = '\0';
}

bool Show(const char* caption, const char* message)
{
    // A nonzero return from ShowError means the in-game box took the message. With no system
    // object, or a zero return, the system box is used instead, with an empty caption in place of
    // a null one. The result is always true, so callers learn only that a report was made.
    if (!g_SystemBase || !g_SystemBase->ShowError(message)) plat::MessageBox(message, caption ? caption : "", plat::MB_OK);
    return true;
}

void Format(char (&buf)[256], const char* text, int32_t line, const char* sourceFile)
{
    if (line < 0)
        std::snprintf(buf, sizeof buf, "%s", text ? text : "");
    else
        std::snprintf(buf, sizeof buf, "%s : %d, %s", text ? text : "", line, sourceFile ? sourceFile : "");
    // snprintf counts bytes, not characters, so its cut can split a double-byte character; the
    // trim removes the lead byte left dangling.
    TrimToCharBoundary(buf);
}

} // namespace

const char* ResultText(int32_t result)
{
    // The signed result is read as unsigned so that it compares with the table's codes; the first
    // row's code, 0x80004001, arrives here as a negative int32_t.
    uint32_t code = static_cast<uint32_t>(result);
    for (const ResultRow& row : kResults)
        if (row.code == code) return row.text;
    // The fallback is also a literal, so every text returned is static and the caller must not
    // free it.
    return "Unrecognized error value.";
}

bool ReportError(int32_t show, const char* caption, const char* text, int32_t line, const char* sourceFile)
{
    // A zero show flag returns before any formatting, so a silent report costs nothing and reports
    // false.
    if (!show) return false;
    char buf[256];
    Format(buf, text, line, sourceFile);
    return Show(caption, buf);
}

bool ReportHResult(int32_t result, const char* caption, int32_t line, const char* sourceFile)
{
    // Zero is success and is never shown. Any other value, positive ones included, is looked up
    // and reported, and an unknown code gets the fallback text.
    if (result == 0) return false;
    char buf[256];
    Format(buf, ResultText(result), line, sourceFile);
    return Show(caption, buf);
}

bool ReportHResult(int32_t show, const char* caption, int32_t result, int32_t line, const char* sourceFile)
{
    // Both values must be nonzero for a report. The flag is tested first, so a silent call never
    // searches the table.
    if (!show) return false;
    return ReportHResult(result, caption, line, sourceFile);
}
