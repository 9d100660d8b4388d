#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

// A stretch of text and the font that draws it.
struct FontRun
{
    juce::Font font;
    juce::String text;
    // The file (and face within it) fontconfig has for font's typeface; empty when unknown.
    juce::String file;
    int fileIndex = 0;
};

// Per-character font fallback through fontconfig, used from the message thread only. The
// first text in a typeface asks fontconfig for that typeface's characters and for the fonts
// it prefers after it; the first time a character is missing, the fallback that has it is
// looked up and loaded. Everything found is kept, so painting the same texts again asks
// fontconfig nothing.
class FontFallback : private juce::DeletedAtShutdown
{
public:
    static FontFallback& instance();
    ~FontFallback() override;

    // True when font's own typeface has every character of text (or when fontconfig does not
    // know the typeface: then nothing falls back and text draws as JUCE alone draws it).
    bool covers(const juce::Font& font, const juce::String& text);

    // text split into runs, each with its own font of font's height: font itself where its
    // typeface has the characters, a fallback elsewhere.
    std::vector<FontRun> runs(const juce::Font& font, const juce::String& text);

    // The family of the fallback that draws c in font, or "" when font's own typeface
    // draws it (or nothing does).
    juce::String fallbackFamilyFor(const juce::Font& font, juce::juce_wchar c);

    // Off, every text draws with its own typeface alone, exactly as JUCE draws it: what the
    // tests compare the fallback drawing with.
    void setEnabled(bool shouldFallBack) { enabled = shouldFallBack; }
    bool isEnabled() const { return enabled; }

    class Face;

private:
    FontFallback() = default;
    Face& faceFor(const juce::Font& font);

    std::vector<std::unique_ptr<Face>> faces;
    bool enabled = true;
    static FontFallback* current;
};
