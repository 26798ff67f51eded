/*
 * Each test gets a windowed 800x600 Display built on a reset fault block with the layout asked
 * for, plus a fresh SurfaceRegistry. Pack-entry reads are routed to the in-memory packs maps by
 * slot and name. Stop undoes this in order: it clears the pack source, frees the registry,
 * releases and then destroys the display, and finally resets the faults. Reports records each
 * message-box text and answers IDOK while it lives.
 */
#pragma once
// Shared set-up of the display suites: a headless display of 800x600 in the
// layout asked for, a surface registry, a settings folder for the registry
// values, pack entries handed in from memory, and the reports recorded.
#include "Display/DXSurface.h"
#include "Display/Display.h"
#include "Display/PackReader.h"
#include "Display/SurfaceRegistry.h"
#include "platform/system/MessageBox.h"
#include "platform/video/VideoDevice.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace displaytest {

struct Reports {
    std::vector<std::string> texts;
    Reports()
    {
        // The hook captures this, and the destructor removes it so that no later call reaches a
        // destroyed Reports.
        plat::SetMessageBoxHook([this](const std::string&, const std::string& text, unsigned) {
            texts.push_back(text);
            return plat::IDOK;
        });
    }
    ~Reports() { plat::SetMessageBoxHook(nullptr); }
};

class DisplayTest : public ::testing::Test {
protected:
    void SetUp() override { Start(plat::PixelLayout::RGB565); }
    void TearDown() override { Stop(); }

    void Start(plat::PixelLayout layout, int32_t modeBits = 10)
    {
        plat::GetVideoFaults().Reset();
        plat::GetVideoFaults().layout = layout;
        registry = std::make_unique<SurfaceRegistry>();
        display = std::make_unique<Display>();
        (void)modeBits;
        ASSERT_EQ(display->InitWindowed(nullptr, 800, 600, 16, 0), 0);
        // Slots run from 0 to 2. A missing name returns false and leaves *out untouched.
        SetPackEntrySource([this](int32_t slot, const char* name, std::vector<uint8_t>* out) {
            auto it = packs[slot].find(name);
            if (it == packs[slot].end()) return false;
            *out = it->second;
            return true;
        });
    }
    void Stop()
    {
        SetPackEntrySource(nullptr);
        registry.reset();
        if (display) display->Release();
        display.reset();
        plat::GetVideoFaults().Reset();
    }
    DXSurface* Back() { return display->GetBackBuffer(); }
    uint16_t BackPixel(int32_t x, int32_t y) { return Back()->GetDDS()->PixelAt(x, y); }
    int32_t Depth() { return display->GetBitDepth(); }

    testsupport::ScopedGameFolders folders;
    Reports reports;
    std::map<std::string, std::vector<uint8_t>> packs[3];
    std::unique_ptr<SurfaceRegistry> registry;
    std::unique_ptr<Display> display;
};

} // namespace displaytest
