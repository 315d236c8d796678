/*
 * Checks every embedded editor picture. A parameterised test reads each PNG's header bytes, then
 * decodes the image through JUCE's image cache and compares its width, height, alpha and frame
 * count against one table row. A second test walks the filmstrips and requires each frame to
 * differ from the frame before it.
 */
#include "editor/Bitmaps.h"

#include <juce_graphics/juce_graphics.h>
#include <gtest/gtest.h>

namespace
{
// Every picture of the editor: its size, the height of one frame (the control's height)
// and the number of frames, as the controls and panels that draw it expect them.
struct BitmapCase
{
    const char* name;
    // Bound by reference to the resource's pointer and size, so both are read when a test runs,
    // not when this table is initialised.
    const char* const& data;
    const int& size;
    // frameHeight must divide height, and the quotient must equal frames. For example, KnobWood
    // has 2196 / 36 = 61.
    int width, height, frameHeight, frames;
    bool alpha;
};

// Expands one identifier into the three leading fields. BITMAP (KnobWood) gives "KnobWood",
// resource_Bitmap_KnobWood_png and resource_Bitmap_KnobWood_pngSize.
#define BITMAP(n) #n, resource_Bitmap_##n##_png, resource_Bitmap_##n##_pngSize

const BitmapCase bitmapCases[] = {
    { BITMAP (TorlinBackground), 984, 461, 461, 1, false },
    { BITMAP (KnobWood), 36, 2196, 36, 61, true },
    { BITMAP (TorlinVuInL), 106, 375, 15, 25, true },
    { BITMAP (TorlinVuInR), 106, 375, 15, 25, true },
    { BITMAP (TorlinButtonMute), 48, 50, 25, 2, true },
    { BITMAP (TorlinVuOutL), 106, 375, 15, 25, true },
    { BITMAP (TorlinVuOutR), 106, 375, 15, 25, true },
    { BITMAP (TorlinButtonAmpUp), 36, 64, 32, 2, true },
    { BITMAP (TorlinButtonAmpDown), 36, 64, 32, 2, true },
    { BITMAP (TorlinButtonInfo), 72, 84, 42, 2, true },
    { BITMAP (TorlinSelectLED), 70, 76, 19, 4, true },
    { BITMAP (TorlinButtonChannelA), 72, 64, 32, 2, true },
    { BITMAP (TorlinButtonChannelB), 72, 64, 32, 2, true },
    { BITMAP (TorlinButtonChannelC), 72, 64, 32, 2, true },
    { BITMAP (TorlinButtonPresets), 72, 84, 42, 2, true },
    { BITMAP (TorlinZumetPanel), 672, 128, 128, 1, true },
    { BITMAP (TorlinKelvoPanel), 672, 128, 128, 1, true },
    { BITMAP (TorlinOstraPanel), 672, 128, 128, 1, true },
    { BITMAP (TorlinNoAmpPanel), 672, 128, 128, 1, true },
    { BITMAP (Knob1510), 60, 3660, 60, 61, true },
    { BITMAP (TorlinCabinetIRPanel), 672, 46, 46, 1, true },
    { BITMAP (TorlinNoCabinetPanel), 672, 46, 46, 1, true },
    { BITMAP (TorlinButtonIR), 48, 50, 25, 2, true },
    { BITMAP (TorlinButtonHiCut), 48, 50, 25, 2, true },
    { BITMAP (TorlinButtonLoadIR), 48, 50, 25, 2, true },
    { BITMAP (KnobWood2), 23, 1403, 23, 61, true },
    { BITMAP (TorlinPresetsBackground), 679, 429, 429, 1, true },
    { BITMAP (TorlinPresetsButtonUp), 45, 123, 41, 3, true },
    { BITMAP (TorlinPresetsButtons), 94, 558, 31, 18, true },
    { BITMAP (TorlinPresetsDialog), 226, 138, 138, 1, true },
    { BITMAP (TorlinPresetsDialogButtons), 59, 100, 25, 4, true },
    { BITMAP (TorlinInfoBackground), 679, 429, 429, 1, true },
    { BITMAP (TorlinInfoButtonVisit), 139, 122, 61, 2, true },
    { BITMAP (TorlinInfoButtonTooltip), 139, 62, 31, 2, true },
    { BITMAP (TorlinInfoButtonClose), 95, 62, 31, 2, true },
    { BITMAP (TorlinPresetsHighlight), 361, 22, 22, 1, true },
};
#undef BITMAP

// Lets gtest print a case by its name in failure messages instead of dumping the struct's bytes.
void PrintTo (const BitmapCase& c, std::ostream* os) { *os << c.name; }

// PNG stores its integers most significant byte first. This assembles four bytes into one value in
// that order.
uint32_t bigEndian32 (const unsigned char* p)
{
    return (uint32_t (p[0]) << 24) | (uint32_t (p[1]) << 16) | (uint32_t (p[2]) << 8) | uint32_t (p[3]);
}

class EmbeddedBitmap : public ::testing::TestWithParam<BitmapCase> {};
} // namespace

TEST_P (EmbeddedBitmap, IsAnEightBitNonInterlacedPngOfTheStatedLayout)
{
    const auto& c = GetParam();
    ASSERT_NE (c.data, nullptr) << c.name;
    // The whole signature and IHDR chunk (8 + 4 + 4 + 13 + 4 = 33 bytes) must be present before
    // offsets up to 28 are read below.
    ASSERT_GT (c.size, 33) << c.name;

    // The file header itself: signature, then IHDR with size, depth, colour type, interlace.
    const auto* bytes = reinterpret_cast<const unsigned char*> (c.data);
    const unsigned char signature[] { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    ASSERT_EQ (std::memcmp (bytes, signature, 8), 0) << c.name;
    // The first chunk's type follows the 8-byte signature and the chunk's 4-byte length. Width and
    // height then start at 16 and 20.
    ASSERT_EQ (std::memcmp (bytes + 12, "IHDR", 4), 0) << c.name;
    EXPECT_EQ (bigEndian32 (bytes + 16), (uint32_t) c.width) << c.name;
    EXPECT_EQ (bigEndian32 (bytes + 20), (uint32_t) c.height) << c.name;
    // Offset 24 holds the bit depth and 25 the colour type. Offsets 26 and 27, compression and
    // filter, are not checked.
    EXPECT_EQ (bytes[24], 8) << c.name << ": bits per channel";
    EXPECT_EQ (bytes[25], c.alpha ? 6 : 2) << c.name << ": colour type (6 RGBA, 2 RGB)";
    EXPECT_EQ (bytes[28], 0) << c.name << ": interlace";

    // And it decodes to that size, with whole frames of the control's height.
    const auto image = juce::ImageCache::getFromMemory (c.data, c.size);
    ASSERT_TRUE (image.isValid()) << c.name;
    EXPECT_EQ (image.getWidth(), c.width) << c.name;
    EXPECT_EQ (image.getHeight(), c.height) << c.name;
    EXPECT_EQ (image.hasAlphaChannel(), c.alpha) << c.name;
    // A nonzero remainder would mean the control's last frame is cut short.
    EXPECT_EQ (image.getHeight() % c.frameHeight, 0) << c.name;
    EXPECT_EQ (image.getHeight() / c.frameHeight, c.frames) << c.name;
}

// Gives each instance the picture's name, which is a plain identifier, so gtest accepts it as a
// test name.
INSTANTIATE_TEST_SUITE_P (AllPictures, EmbeddedBitmap, ::testing::ValuesIn (bitmapCases),
                          [] (const ::testing::TestParamInfo<BitmapCase>& tp) { return std::string (tp.param.name); });

TEST (EmbeddedBitmaps, FramesOfAStripDiffer)
{
    // A strip whose frames were all the same would make a control look dead.
    struct Strip { const char* name; const char* const& data; const int& size; int frameHeight; };
    // These pointers and frame heights are repeated by hand and must agree with the rows of
    // bitmapCases.
    const Strip strips[] {
        { "Knob1510", resource_Bitmap_Knob1510_png, resource_Bitmap_Knob1510_pngSize, 60 },
        { "KnobWood", resource_Bitmap_KnobWood_png, resource_Bitmap_KnobWood_pngSize, 36 },
        { "KnobWood2", resource_Bitmap_KnobWood2_png, resource_Bitmap_KnobWood2_pngSize, 23 },
        { "TorlinVuInL", resource_Bitmap_TorlinVuInL_png, resource_Bitmap_TorlinVuInL_pngSize, 15 },
        { "TorlinVuOutR", resource_Bitmap_TorlinVuOutR_png, resource_Bitmap_TorlinVuOutR_pngSize, 15 },
        { "TorlinButtonMute", resource_Bitmap_TorlinButtonMute_png, resource_Bitmap_TorlinButtonMute_pngSize, 25 },
        { "TorlinSelectLED", resource_Bitmap_TorlinSelectLED_png, resource_Bitmap_TorlinSelectLED_pngSize, 19 },
        { "TorlinPresetsButtons", resource_Bitmap_TorlinPresetsButtons_png, resource_Bitmap_TorlinPresetsButtons_pngSize, 31 },
    };

    for (const auto& s : strips)
    {
        const auto image = juce::ImageCache::getFromMemory (s.data, s.size);
        ASSERT_TRUE (image.isValid()) << s.name;
        // Integer division, so any partial frame at the bottom is left out of the comparison.
        const int frames = image.getHeight() / s.frameHeight;
        for (int k = 1; k < frames; ++k)
        {
            bool differs = false;
            // Compares frame k with frame k - 1 pixel by pixel and stops at the first difference.
            // Two identical neighbours fail the expectation below.
            for (int y = 0; y < s.frameHeight && ! differs; ++y)
                for (int x = 0; x < image.getWidth() && ! differs; ++x)
                    differs = image.getPixelAt (x, (k - 1) * s.frameHeight + y) != image.getPixelAt (x, k * s.frameHeight + y);
            EXPECT_TRUE (differs) << s.name << ": frame " << k << " repeats frame " << k - 1;
        }
    }
}
