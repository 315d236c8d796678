/*
 * Paints the no-cabinet picture 1:1 from its top-left corner over the whole panel, which has no
 * controls.
 */
#include "editor/NoCabPanel.h"

#include "editor/Bitmaps.h"

void NoCabPanel::paint(juce::Graphics& g)
{
    auto image = juce::ImageCache::getFromMemory(resource_Bitmap_TorlinNoCabinetPanel_png,
                                                 resource_Bitmap_TorlinNoCabinetPanel_pngSize);
    g.drawImage(image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}
