#pragma once

#include <juce_graphics/juce_graphics.h>

#include <map>
#include <memory>

struct hb_font_t;

// A font file as HarfBuzz shapes it and JUCE draws it. JUCE's own Linux typefaces number
// their glyphs by character, which cannot draw a joined Arabic letter or an Indic conjunct;
// this typeface numbers them by the file's glyph ids, which is what HarfBuzz returns. Its
// outlines are scaled as JUCE scales its own (the ascender to descender spans the height),
// so the shaped text sits on the same baseline at the same size. Message thread only.
class GlyphFace : public juce::Typeface
{
public:
    // The face at index within file, loaded once; null when FreeType cannot read it.
    static juce::Typeface::Ptr forFile(const juce::String& file, int index);

    ~GlyphFace() override;

    hb_font_t* shaper() const { return hbFont; }
    // Font units to the font's height 1.
    float unitScale() const { return scale; }

    float getAscent() const override { return ascent; }
    float getDescent() const override { return 1.0f - ascent; }
    float getHeightToPointsFactor() const override { return ascent; }
    float getStringWidth(const juce::String& text) override;
    void getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets) override;
    bool getOutlineForGlyph(int glyph, juce::Path& path) override;
    juce::EdgeTable* getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float fontHeight) override;

    struct Handles;

private:
    GlyphFace(const juce::String& name, std::unique_ptr<Handles> handles);

    std::unique_ptr<Handles> handles;
    hb_font_t* hbFont = nullptr;
    float scale = 1.0f, ascent = 0.8f;
    std::map<int, juce::Path> outlines;
};
