#pragma once

#include <juce_core/juce_core.h>

#include <string>

// Text as the song filter compares it: compatibility-decomposed, without its accents and
// other nonspacing marks, case-folded, in UTF-8. "Café", "CAFE" and "cafe" fold alike;
// so do "Straße" and "strasse", and a full-width "ＡＢＣ" and "abc".
std::string foldForMatching(const char* utf8, size_t bytes);
std::string foldForMatching(const juce::String& text);
