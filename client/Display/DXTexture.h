#pragma once
// One frame of a ".kvt" image drawn as a 3D quad, so it can be scaled,
// rotated and placed freely and blended over the 2D picture (additively, in
// the display manager's 3D pass). One 3D unit is 400 pixels: a quad of
// texture size w × h has scale (w, h)·0.00125 and covers w × h pixels.
#include "Display/MatrixHelper.h"
#include "platform/raster/Raster.h"

#include <cstdint>

class Display;
class DXSurface;

class DXTexture : public MatrixHelper {
public:
    // Vertex layout of the quads: position, diffuse, two uv pairs.
    static constexpr uint32_t kFVF = plat::FVF_XYZ | plat::FVF_DIFFUSE | (2u << plat::FVF_TEXCOUNT_SHIFT); // 0x242
    struct Vertex {
        float x, y, z;
        uint32_t diffuse;
        float u0, v0, u1, v1;
    };
    static_assert(sizeof(Vertex) == 32);
    // Six vertices of two triangles of the square (−1, −1)–(1, 1) at z −1.
    static void WriteTemplate(Vertex* out);

    DXTexture() = default;
    ~DXTexture() override;

    plat::HRESULT Create(int32_t packSlot, const char* name, int32_t ignored);
    plat::HRESULT Render();
    // Both vertex buffers (the surface belongs to the registry).
    void Release();

    void ApplyWorld();
    void SetWorld(const float* matrix);
    void SetFrame(int32_t f) { frame = f; }
    int32_t GetFrame() const { return frame; }
    void SetPosition(float x, float y, float z);
    // Centres the current frame's picture on (x + r.x, y + r.y) in pixels.
    void SetScreenPosition(int32_t x, int32_t y);
    void SetScale3(float sx, float sy, float sz);
    void SetRotation(float degreesX, float degreesY, float degreesZ);
    void MultiplyScale(float f);
    float GetScale() const { return scaleFactor; }
    void SetScale(float f);

    void SetVisible(int32_t v) { visible = v; }
    int32_t IsVisible() const { return visible; }
    void SetTriangleCount(int32_t n) { triangleCount = n; }
    DXSurface* GetSurface() const { return m_pSurface; }
    void AddFlags(int32_t bits) { flags |= bits; }
    int32_t GetFlags() const { return flags; }

    // Fields, in the order the overlay quads share.
    Display* display = nullptr;
    plat::RasterSystem* m_pD3D = nullptr;
    plat::RasterDevice* m_pd3dDevice = nullptr;
    int32_t visible = 1;
    plat::VertexBuffer* m_pvbShape = nullptr;
    plat::VertexBuffer* m_pvbView = nullptr;
    DXSurface* m_pSurface = nullptr;
    float scale[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float position[3] = {0, 0, 0};
    int32_t triangleCount = 0;
    int32_t frame = 0;   // 1-based; 0 draws nothing
    int32_t flags = 0;   // 2: modulate with the frame's alpha picture
    float scaleFactor = 1.0f;

    DXTexture(const DXTexture&) = delete;
    DXTexture& operator=(const DXTexture&) = delete;

protected:
    // The buffers, scale and placement from the surface, as both kinds of
    // quad make them; reports name the given source file.
    plat::HRESULT BuildBuffers(const char* sourceFile);
    // Draws the view buffer's triangles.
    plat::HRESULT DrawTriangles(const char* sourceFile);
};
