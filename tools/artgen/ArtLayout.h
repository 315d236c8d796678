#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the editor places its pictures, in window coordinates (984 x 461). The art
// generator draws the background around these rectangles and the preview tool places
// the controls on them; both follow the editor's fixed layout.
namespace ArtLayout
{
using R = juce::Rectangle<int>;

inline constexpr int windowWidth = 984;
inline constexpr int windowHeight = 461;

// Top panels and their contents.
inline const R inputPanel { 49, 54, 319, 81 };
inline const R outputPanel { 706, 54, 229, 82 };
inline const R inputKnob { 211, 77, 36, 36 };
inline const R inputMeterL { 75, 68, 106, 15 };
inline const R inputMeterR { 75, 95, 106, 15 };
inline const R muteSwitch { 729, 82, 48, 25 };
inline const R outputMeterL { 805, 68, 106, 15 };
inline const R outputMeterR { 805, 95, 106, 15 };

// Selectors.
inline const R ampSelectPanel { 49, 144, 98, 264 };
inline const R channelSelectPanel { 836, 144, 99, 264 };
inline const R ampUp { 80, 222, 36, 32 };
inline const R ampDown { 80, 260, 36, 32 };
inline const R infoButton { 62, 340, 72, 42 };
inline const R ampDisplay { 61, 182, 70, 19 };
inline const R channelButtons[3] { { 850, 175, 72, 32 }, { 850, 221, 72, 32 }, { 850, 266, 72, 32 } };
inline const R presetsButton { 850, 340, 72, 42 };

// Amplifier-knob and cabinet panels; their contents are in the panels' own coordinates.
inline const R ampPanel { 156, 208, 672, 128 };
inline const R cabPanel { 156, 348, 672, 46 };
inline constexpr int ampKnobY = 40;
inline constexpr int ampKnobSize = 60;
inline int sevenKnobX (int i) { return 51 + 85 * i; }
inline int zumetKnobX (int i) { return 136 + 85 * i; }
inline constexpr int noAmpKnobX = 306;

inline const R cabIRSwitch { 80, 11, 48, 25 };
inline const R cabLoadButton { 144, 11, 48, 25 };
inline const R cabFileLabel { 212, 13, 310, 25 };
inline const R cabHiCutSwitch { 552, 11, 48, 25 };
inline const R cabHiCutKnob { 615, 12, 23, 23 };

// Overlays; their contents in the overlay's own coordinates.
inline const R overlay { 152, 16, 679, 429 };
inline const R presetsBrowser { 40, 85, 389, 311 };
inline const R presetsList { 40, 95, 389, 291 };
inline const R presetsUp { 215, 33, 45, 41 };
inline R presetsAction (int i) { return { 505, 97 + 51 * i, 94, 31 }; }
inline const R presetsDialog { 125, 171, 226, 138 };
inline const R dialogTitle { 28, 12, 170, 25 };
inline const R dialogName { 27, 47, 170, 28 };
inline const R dialogCancel { 32, 98, 59, 25 };
inline const R dialogOk { 134, 98, 59, 25 };

inline const R infoVersion { 28, 104, 410, 40 };
inline const R infoText { 28, 224, 410, 60 };
inline const R infoLinks { 28, 284, 410, 60 };
inline const R infoNotice { 28, 379, 410, 20 };
inline const R infoVisit { 483, 71, 139, 61 };
inline const R infoTooltip { 483, 222, 139, 31 };
inline const R infoClose { 505, 349, 95, 31 };
} // namespace ArtLayout
