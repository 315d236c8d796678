/*
 * Declares the picture data used across the editor as pairs of a name and a size. Each name is a
 * reference to a constant pointer, so code reads the pointer through it but can never reseat it. A
 * pointer and its size must always be passed together. These lines hold no data themselves: each
 * name that is used has to be defined once elsewhere in the program, or linking fails.
 */
#pragma once

// The editor's pictures: each name is the address of one complete PNG compiled into the
// program, with its byte size beside it. Drawing code hands both to
// juce::ImageCache::getFromMemory, which decodes a picture once and keys it on the
// address. The PNG files live in resources/bitmaps/ under the same names without the
// "resource_Bitmap_" prefix; tools/artgen draws them.
//
// Multi-frame pictures are image strips: frames stacked from the top, each the size of
// the control that shows it. The amplifier knob strip is one picture shared by every
// amplifier-knob panel.

extern const char* const& resource_Bitmap_TorlinBackground_png;
// Sizes are int, the type that juce::ImageCache::getFromMemory takes for the byte count.
extern const int resource_Bitmap_TorlinBackground_pngSize;
extern const char* const& resource_Bitmap_KnobWood_png;
extern const int resource_Bitmap_KnobWood_pngSize;
extern const char* const& resource_Bitmap_TorlinVuInL_png;
extern const int resource_Bitmap_TorlinVuInL_pngSize;
extern const char* const& resource_Bitmap_TorlinVuInR_png;
extern const int resource_Bitmap_TorlinVuInR_pngSize;
extern const char* const& resource_Bitmap_TorlinButtonMute_png;
extern const int resource_Bitmap_TorlinButtonMute_pngSize;
extern const char* const& resource_Bitmap_TorlinVuOutL_png;
extern const int resource_Bitmap_TorlinVuOutL_pngSize;
extern const char* const& resource_Bitmap_TorlinVuOutR_png;
extern const int resource_Bitmap_TorlinVuOutR_pngSize;
// Up, down and info strips of AmpSelectPanel, each shown from frame 0.
extern const char* const& resource_Bitmap_TorlinButtonAmpUp_png;
extern const int resource_Bitmap_TorlinButtonAmpUp_pngSize;
extern const char* const& resource_Bitmap_TorlinButtonAmpDown_png;
extern const int resource_Bitmap_TorlinButtonAmpDown_pngSize;
extern const char* const& resource_Bitmap_TorlinButtonInfo_png;
extern const int resource_Bitmap_TorlinButtonInfo_pngSize;
// The display strip that AmpSelectPanel::paint cuts into 70 by 19 pixel frames, choosing frame
// ampIndex for models 0 to 3.
extern const char* const& resource_Bitmap_TorlinSelectLED_png;
extern const int resource_Bitmap_TorlinSelectLED_pngSize;
// Channel button strips, indexed by channel in ChannelSelectPanel: A for channel 0, B for channel
// 1, C for channel 2.
extern const char* const& resource_Bitmap_TorlinButtonChannelA_png;
extern const int resource_Bitmap_TorlinButtonChannelA_pngSize;
extern const char* const& resource_Bitmap_TorlinButtonChannelB_png;
extern const int resource_Bitmap_TorlinButtonChannelB_pngSize;
extern const char* const& resource_Bitmap_TorlinButtonChannelC_png;
extern const int resource_Bitmap_TorlinButtonChannelC_pngSize;
// The presets button strip of ChannelSelectPanel, which opens the presets overlay.
extern const char* const& resource_Bitmap_TorlinButtonPresets_png;
extern const int resource_Bitmap_TorlinButtonPresets_pngSize;
extern const char* const& resource_Bitmap_TorlinZumetPanel_png;
extern const int resource_Bitmap_TorlinZumetPanel_pngSize;
extern const char* const& resource_Bitmap_TorlinKelvoPanel_png;
extern const int resource_Bitmap_TorlinKelvoPanel_pngSize;
extern const char* const& resource_Bitmap_TorlinOstraPanel_png;
extern const int resource_Bitmap_TorlinOstraPanel_pngSize;
extern const char* const& resource_Bitmap_TorlinNoAmpPanel_png;
extern const int resource_Bitmap_TorlinNoAmpPanel_pngSize;
// The knob strip that AmpPanel::makeKnob gives to every amplifier knob it builds.
extern const char* const& resource_Bitmap_Knob1510_png;
extern const int resource_Bitmap_Knob1510_pngSize;
// The background that IRCabPanel::paint draws unscaled over the whole panel.
extern const char* const& resource_Bitmap_TorlinCabinetIRPanel_png;
extern const int resource_Bitmap_TorlinCabinetIRPanel_pngSize;
extern const char* const& resource_Bitmap_TorlinNoCabinetPanel_png;
extern const int resource_Bitmap_TorlinNoCabinetPanel_pngSize;
// IRCabPanel's switch strips: IR goes to switch 0, HiCut to switch 1, and LoadIR to the load
// button of slot 0.
extern const char* const& resource_Bitmap_TorlinButtonIR_png;
extern const int resource_Bitmap_TorlinButtonIR_pngSize;
extern const char* const& resource_Bitmap_TorlinButtonHiCut_png;
extern const int resource_Bitmap_TorlinButtonHiCut_pngSize;
extern const char* const& resource_Bitmap_TorlinButtonLoadIR_png;
extern const int resource_Bitmap_TorlinButtonLoadIR_pngSize;
// The knob strip of IRCabPanel's single slider.
extern const char* const& resource_Bitmap_KnobWood2_png;
extern const int resource_Bitmap_KnobWood2_pngSize;
extern const char* const& resource_Bitmap_TorlinPresetsBackground_png;
extern const int resource_Bitmap_TorlinPresetsBackground_pngSize;
extern const char* const& resource_Bitmap_TorlinPresetsButtonUp_png;
extern const int resource_Bitmap_TorlinPresetsButtonUp_pngSize;
extern const char* const& resource_Bitmap_TorlinPresetsButtons_png;
extern const int resource_Bitmap_TorlinPresetsButtons_pngSize;
extern const char* const& resource_Bitmap_TorlinPresetsDialog_png;
extern const int resource_Bitmap_TorlinPresetsDialog_pngSize;
extern const char* const& resource_Bitmap_TorlinPresetsDialogButtons_png;
extern const int resource_Bitmap_TorlinPresetsDialogButtons_pngSize;
extern const char* const& resource_Bitmap_TorlinInfoBackground_png;
extern const int resource_Bitmap_TorlinInfoBackground_pngSize;
extern const char* const& resource_Bitmap_TorlinInfoButtonVisit_png;
extern const int resource_Bitmap_TorlinInfoButtonVisit_pngSize;
extern const char* const& resource_Bitmap_TorlinInfoButtonTooltip_png;
extern const int resource_Bitmap_TorlinInfoButtonTooltip_pngSize;
extern const char* const& resource_Bitmap_TorlinInfoButtonClose_png;
extern const int resource_Bitmap_TorlinInfoButtonClose_pngSize;
extern const char* const& resource_Bitmap_TorlinPresetsHighlight_png;
extern const int resource_Bitmap_TorlinPresetsHighlight_pngSize;
