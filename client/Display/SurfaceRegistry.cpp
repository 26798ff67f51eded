/*
 * Keeps the named images of two layers as vectors of pointers it owns, and hands them out by name,
 * by index or by exact kind. The registry stores itself in g_SurfaceRegistry when built, so
 * LoadScreenPicture can reach it without being passed one. The find-or-load helpers search the
 * layer first and only then make and Load a new image. LoadScreenPicture afterwards checks
 * membership to learn whether the loader kept it. Removing, trimming and clearing all release and
 * delete the images, so an image still listed in a layer must not be deleted anywhere else.
 */
#include "Display/SurfaceRegistry.h"

#include "Display/DXSprite.h"
#include "Display/DXSurface.h"
#include "Display/PictureSurface.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <typeinfo>

// Cleared by the destructor only while it still points at that registry, so a newer registry
// stored here stays in place.
SurfaceRegistry* g_SurfaceRegistry = nullptr;

SurfaceRegistry::SurfaceRegistry() { g_SurfaceRegistry = this; }

SurfaceRegistry::~SurfaceRegistry()
{
    // Both layers are emptied, and every listed image deleted, before the global pointer is
    // dropped.
    Release();
    if (g_SurfaceRegistry == this) g_SurfaceRegistry = nullptr;
}

int SurfaceRegistry::Release()
{
    ClearLayer(1);
    ClearLayer(0);
    return 0;
}

// The second parameter is ignored and the call always reports success.
int SurfaceRegistry::Init(uint32_t newId, int32_t)
{
    id = newId;
    return 1;
}

ImageBase* SurfaceRegistry::Find(const char* name, int32_t layer) const
{
    // strcmp makes the match exact and case-sensitive; with duplicate names the earliest added
    // image wins.
    if (!name || !*name || !ValidLayer(layer)) return nullptr;
    for (ImageBase* img : m_layers[layer])
        if (std::strcmp(img->name, name) == 0) return img;
    return nullptr;
}

int32_t SurfaceRegistry::GetCount(int32_t layer) const
{
    return ValidLayer(layer) ? static_cast<int32_t>(m_layers[layer].size()) : 0;
}

ImageBase* SurfaceRegistry::GetImage(int32_t index, int32_t layer) const
{
    if (!ValidLayer(layer) || index < 0 || index >= static_cast<int32_t>(m_layers[layer].size())) return nullptr;
    return m_layers[layer][static_cast<size_t>(index)];
}

bool SurfaceRegistry::Contains(const ImageBase* image, int32_t layer) const
{
    if (!ValidLayer(layer)) return false;
    const auto& v = m_layers[layer];
    return std::find(v.begin(), v.end(), image) != v.end();
}

namespace {

// The first image of the name that is of the asked kind itself: a picture
// or a sprite under a surface's name is not that surface.
template <class T>
T* FindKind(const SurfaceRegistry& reg, const char* name, int32_t layer)
{
    for (int32_t i = 0, n = reg.GetCount(layer); i < n; ++i) {
        ImageBase* img = reg.GetImage(i, layer);
        // typeid of the dereferenced image compares dynamic types exactly, so an image of a
        // subclass of T does not match either.
        if (img && std::strcmp(img->name, name) == 0 && typeid(*img) == typeid(T)) return static_cast<T*>(img);
    }
    return nullptr;
}

template <class T>
void FindOrLoad(SurfaceRegistry& reg, T** image, const char* name, int32_t packSlot, int32_t layer)
{
    if (!image || !name || !*name) return;
    // The lookup runs first, so a found image overwrites whatever *image held; a caller's non-null
    // object is kept only when nothing of the name and kind is listed.
    if (T* found = FindKind<T>(reg, name, layer)) *image = found;
    if (*image) return;
    *image = new T();
    (*image)->Load(name, packSlot, layer);
}

} // namespace

void SurfaceRegistry::FindOrLoadSurface(DXSurface** image, const char* name, int32_t packSlot, int32_t layer)
{
    FindOrLoad(*this, image, name, packSlot, layer);
}

void SurfaceRegistry::FindOrLoadPicture(PictureSurface** image, const char* name, int32_t packSlot, int32_t layer)
{
    FindOrLoad(*this, image, name, packSlot, layer);
}

void LoadScreenPicture(DXSurface** picture, const char* name, int32_t pack)
{
    if (!g_SurfaceRegistry) return;
    g_SurfaceRegistry->FindOrLoadSurface(picture, name, pack, 0);
    // Any object left in *picture that is not in layer 0 is released and deleted, including one
    // the caller passed in.
    if (*picture && !g_SurfaceRegistry->Contains(*picture, 0)) {
        (*picture)->Release();
        delete *picture;
        *picture = nullptr;
    }
}

void SurfaceRegistry::FindOrLoadSprite(DXSprite** image, const char* name, int32_t packSlot, int32_t layer)
{
    if (!image) return;
    if ((!name || !*name) && !*image) {
        // A blank sprite: a null name only sets it up, an empty one is
        // looked up (and reported missing) by the sprite's loader.
        *image = new DXSprite();
        (*image)->Load(name, packSlot, layer);
        // Registered here, unlike the loaded path; Add's Contains check keeps it from being listed
        // twice if the loader also added it.
        Add(*image, layer);
        return;
    }
    FindOrLoad(*this, image, name, packSlot, layer);
}

void SurfaceRegistry::Add(ImageBase* image, int32_t layer)
{
    if (!image || !ValidLayer(layer)) return;
    // The counter advances on every call, even for an image already listed, so the generated names
    // can skip numbers.
    ++key;
    if (image->name[0] == '\0') std::snprintf(image->name, sizeof image->name, "NoFileName_%d", key);
    if (!Contains(image, layer)) m_layers[layer].push_back(image);
}

void SurfaceRegistry::Remove(ImageBase** image, int32_t layer)
{
    if (!image || !*image || !ValidLayer(layer)) return;
    auto& v = m_layers[layer];
    auto it = std::find(v.begin(), v.end(), *image);
    // An image not in this layer stays with the caller, undeleted and not nulled.
    if (it == v.end()) return;
    v.erase(it);
    (*image)->Release();
    delete *image;
    *image = nullptr;
}

void SurfaceRegistry::ClearLayer(int32_t layer) { TrimLayer(0, layer); }

void SurfaceRegistry::TrimLayer(int32_t keep, int32_t layer)
{
    if (!ValidLayer(layer)) return;
    auto& v = m_layers[layer];
    // A negative keep empties the layer, the same as ClearLayer.
    if (keep < 0) keep = 0;
    // From the back, so an image's destructor never sees a half-cut layer.
    while (static_cast<int32_t>(v.size()) > keep) {
        ImageBase* img = v.back();
        // Popped before Release and delete, so the vector never holds a pointer to a deleted
        // image.
        v.pop_back();
        img->Release();
        delete img;
    }
}

void SurfaceRegistry::ReleaseLayerSurfaces(int32_t layer)
{
    if (!ValidLayer(layer)) return;
    // Unlike TrimLayer, this frees only each image's surfaces; the images stay listed and owned.
    for (ImageBase* img : m_layers[layer]) img->ReleaseSurfaces();
}
