#pragma once
// Owner of the images loaded by name, in two layers: layer 0 holds the
// current screen's images (emptied when the screen is left), layer 1 the
// images that live across screens. Lookups are exact and case-sensitive,
// within one layer.
#include "Utility/ComponentBase.h"

#include <cstdint>
#include <vector>

class ImageBase;
class DXSurface;
class DXSprite;
class PictureSurface;

class SurfaceRegistry : public ComponentBase {
public:
    static constexpr int32_t kLayers = 2;

    SurfaceRegistry();
    ~SurfaceRegistry() override;
    // Layer 1, then layer 0.
    int Release() override;
    const char* GetName() override { return nullptr; }
    int Init(uint32_t newId, int32_t param) override;
    int Update() override { return 0; }

    // A non-null *image or a name found in the layer is returned as it is;
    // otherwise a new image of the kind is made and loaded (the loader
    // registers it). A failed load leaves the new object, unregistered, in
    // *image for the caller to discard.
    void FindOrLoadSurface(DXSurface** image, const char* name, int32_t packSlot, int32_t layer);
    void FindOrLoadSprite(DXSprite** image, const char* name, int32_t packSlot, int32_t layer);
    void FindOrLoadPicture(PictureSurface** image, const char* name, int32_t packSlot, int32_t layer);

    // Every call advances the running number; a nameless image is named
    // "NoFileName_%d" with it.
    void Add(ImageBase* image, int32_t layer);
    // Releases, deletes and nulls *image when it is in the layer; otherwise
    // leaves both alone.
    void Remove(ImageBase** image, int32_t layer);
    void ClearLayer(int32_t layer);
    void TrimLayer(int32_t keep, int32_t layer);
    void ReleaseLayerSurfaces(int32_t layer);

    ImageBase* Find(const char* name, int32_t layer) const;
    int32_t GetCount(int32_t layer) const;
    // The image at index in the layer, or null.
    ImageBase* GetImage(int32_t index, int32_t layer) const;
    bool Contains(const ImageBase* image, int32_t layer) const;

private:
    static bool ValidLayer(int32_t layer) { return layer >= 0 && layer < kLayers; }
    std::vector<ImageBase*> m_layers[kLayers];
};

extern SurfaceRegistry* g_SurfaceRegistry;

// A picture of the pack slot in the current screen's layer (0), through
// g_SurfaceRegistry; one the registry did not keep is dropped, leaving
// *picture null. Without a registry *picture is left as it is.
void LoadScreenPicture(DXSurface** picture, const char* name, int32_t pack);
