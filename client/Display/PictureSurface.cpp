/*
 * Decodes a BMP, JPEG or GIF held in memory, fills this surface from it and adds the surface to
 * registry layer 0; a failed decode or fill returns 0 before the registry is touched.
 */
#include "Display/PictureSurface.h"

#include "Display/BmpSurface.h"
#include "Display/PictureDecoder.h"
#include "Display/SurfaceRegistry.h"

int PictureSurface::LoadPicture(const uint8_t* data, size_t byteCount)
{
    DecodedPicture picture;
    if (!DecodePicture(data, byteCount, &picture)) return 0;
    if (!FillSurfaceFromPicture(this, picture)) return 0;
    if (g_SurfaceRegistry) g_SurfaceRegistry->Add(this, 0);
    return 1;
}
