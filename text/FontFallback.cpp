#include "text/FontFallback.h"
#include "text/TextRuns.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unordered_map>

namespace
{
FcCharSet* charSetOf(FcPattern* pattern)
{
    FcCharSet* set = nullptr;
    return FcPatternGetCharSet(pattern, FC_CHARSET, 0, &set) == FcResultMatch ? set : nullptr;
}

juce::String stringOf(FcPattern* pattern, const char* object, int n = 0)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(pattern, object, n, &value) != FcResultMatch || value == nullptr)
        return {};
    return juce::String::fromUTF8(reinterpret_cast<const char*>(value));
}

// JUCE sizes a glyph so that the face's ascender to descender spans the font's height; faces
// with tall line metrics (Thai ones leave room for stacked marks) would come out small next to
// the text's own typeface. This is that span in ems, by which heights are matched so that
// every face gets the same em. 0 when FreeType cannot read the file.
float lineSpanInEms(FcPattern* pattern)
{
    const auto file = stringOf(pattern, FC_FILE);
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    FT_Library library = nullptr;
    if (file.isEmpty() || FT_Init_FreeType(&library) != 0)
        return 0.0f;
    float span = 0.0f;
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.toRawUTF8(), index, &face) == 0)
    {
        if (face->units_per_EM > 0 && face->ascender - face->descender > 0)
            span = (float) (face->ascender - face->descender) / (float) face->units_per_EM;
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return span;
}

struct OwnTypeface
{
    FcCharSet* characters = nullptr;  // a copy the caller owns
    float lineSpan = 0.0f;
    juce::String file;
    int index = 0;
};

int indexOf(FcPattern* pattern)
{
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    return index;
}

// The font file fontconfig has under JUCE's family and style names; no characters when
// fontconfig has none such.
OwnTypeface findOwnTypeface(const juce::String& family, const juce::String& style)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_CHARSET, FC_FILE, FC_INDEX, nullptr);
    FcFontSet* list = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    if (list == nullptr)
        return {};

    // JUCE names a face by FreeType's family and style, which fontconfig lists first; a
    // file listing the style only among its other names (DejaVu Sans Condensed is "Condensed,
    // Book") is a weaker match.
    FcPattern* best = nullptr;
    int bestScore = 0;
    for (int i = 0; i < list->nfont; ++i)
    {
        auto* font = list->fonts[i];
        if (stringOf(font, FC_FAMILY) != family)
            continue;
        int score = 1;
        for (int n = 0;; ++n)
        {
            const auto name = stringOf(font, FC_STYLE, n);
            if (name.isEmpty())
                break;
            if (name.equalsIgnoreCase(style))
            {
                score = n == 0 ? 3 : 2;
                break;
            }
        }
        if (score > bestScore && charSetOf(font) != nullptr)
        {
            best = font;
            bestScore = score;
        }
    }
    OwnTypeface result;
    if (best != nullptr)
        result = { FcCharSetCopy(charSetOf(best)), lineSpanInEms(best), stringOf(best, FC_FILE), indexOf(best) };
    FcFontSetDestroy(list);
    return result;
}

// The fonts fontconfig prefers for text in this family and weight, best first, each adding
// characters the ones before it lack.
FcFontSet* fallbacksFor(const juce::String& family, bool bold, bool italic)
{
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.toRawUTF8()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
    return set;
}

// JUCE draws outlines only: a bitmap face (colour emoji, say) would draw nothing at all.
bool hasOutlines(FcPattern* pattern)
{
    FcBool outline = FcTrue;
    FcPatternGetBool(pattern, FC_OUTLINE, 0, &outline);
    return outline == FcTrue;
}

juce::Typeface::Ptr loadTypeface(FcPattern* pattern)
{
    const auto file = juce::File(stringOf(pattern, FC_FILE));
    int index = 0;
    FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
    if (index == 0 && file.existsAsFile())
    {
        // From the file itself: exactly the face fontconfig chose, whatever JUCE calls it.
        juce::MemoryBlock data;
        if (file.loadFileAsData(data) && data.getSize() > 0)
            return juce::Typeface::createSystemTypefaceFor(data.getData(), data.getSize());
    }
    // JUCE loads only the first face of a collection from memory; later ones by name.
    return juce::Font(stringOf(pattern, FC_FAMILY), stringOf(pattern, FC_STYLE), 12.0f).getTypefacePtr();
}
}

//==============================================================================
// One typeface of the texts (a JUCE family name and style), its characters and its fallbacks.
// Face 0 of the coverage is the typeface itself; face n is fallback n - 1.
class FontFallback::Face : public FaceCoverage
{
public:
    explicit Face(const juce::Font& font)
        : typefaceName(font.getTypefaceName()), typefaceStyle(font.getTypefaceStyle())
    {
        const auto typeface = font.getTypefacePtr();
        if (typeface == nullptr)
            return;
        const auto found = findOwnTypeface(typeface->getName(), typeface->getStyle());
        own = found.characters;
        ownLineSpan = found.lineSpan;
        ownFile = found.file;
        ownIndex = found.index;
        if (own != nullptr)
            fallbacks = fallbacksFor(typeface->getName(), font.isBold(), font.isItalic());
        if (fallbacks != nullptr)
            typefaces.resize((size_t) fallbacks->nfont);
    }

    ~Face() override
    {
        if (fallbacks != nullptr)
            FcFontSetDestroy(fallbacks);
        if (own != nullptr)
            FcCharSetDestroy(own);
    }

    bool matches(const juce::Font& font) const
    {
        return font.getTypefaceName() == typefaceName && font.getTypefaceStyle() == typefaceStyle;
    }

    bool knowsOwnCharacters() const { return own != nullptr; }

    bool has(int face, juce::juce_wchar c) override
    {
        if (face == 0)
            return own == nullptr || FcCharSetHasChar(own, (FcChar32) c);
        auto* set = fallbacks != nullptr && face <= fallbacks->nfont ? charSetOf(fallbacks->fonts[face - 1]) : nullptr;
        return set != nullptr && FcCharSetHasChar(set, (FcChar32) c);
    }

    int fallbackFor(juce::juce_wchar c) override
    {
        if (fallbacks == nullptr)
            return 0;
        const auto known = chosen.find(c);
        if (known != chosen.end())
            return known->second;
        int face = 0;
        for (int i = 0; i < fallbacks->nfont && face == 0; ++i)
            if (auto* set = charSetOf(fallbacks->fonts[i]); set != nullptr && FcCharSetHasChar(set, (FcChar32) c)
                                                             && hasOutlines(fallbacks->fonts[i]))
                face = i + 1;
        chosen.emplace(c, face);
        return face;
    }

    // The font that draws face's runs in the text's font; the font itself when the fallback
    // cannot be loaded (its characters then show JUCE's missing-glyph box, as before).
    juce::Font fontFor(int face, const juce::Font& font)
    {
        if (face == 0 || fallbacks == nullptr || face > fallbacks->nfont)
            return font;
        auto& slot = typefaces[(size_t) face - 1];
        if (! slot.tried)
        {
            slot.tried = true;
            slot.typeface = loadTypeface(fallbacks->fonts[face - 1]);
            const float span = lineSpanInEms(fallbacks->fonts[face - 1]);
            if (span > 0.0f && ownLineSpan > 0.0f)
                slot.heightScale = span / ownLineSpan;
        }
        if (slot.typeface == nullptr)
            return font;
        juce::Font result(slot.typeface);
        result.setHeight(font.getHeight() * slot.heightScale);
        result.setHorizontalScale(font.getHorizontalScale());
        result.setExtraKerningFactor(font.getExtraKerningFactor());
        result.setUnderline(font.isUnderlined());
        return result;
    }

    // The file that holds face's typeface, and the face's index in it.
    std::pair<juce::String, int> fileOf(int face) const
    {
        if (face == 0 || fallbacks == nullptr || face > fallbacks->nfont)
            return { ownFile, ownIndex };
        const auto& slot = typefaces[(size_t) face - 1];
        if (! slot.tried || slot.typeface == nullptr)
            return { ownFile, ownIndex };
        return { stringOf(fallbacks->fonts[face - 1], FC_FILE), indexOf(fallbacks->fonts[face - 1]) };
    }

    juce::String familyOf(int face) const
    {
        return face > 0 && fallbacks != nullptr && face <= fallbacks->nfont ? stringOf(fallbacks->fonts[face - 1], FC_FAMILY)
                                                                            : juce::String();
    }

private:
    struct Loaded
    {
        bool tried = false;
        juce::Typeface::Ptr typeface;
        float heightScale = 1.0f;
    };

    juce::String typefaceName, typefaceStyle;
    FcCharSet* own = nullptr;
    float ownLineSpan = 0.0f;
    juce::String ownFile;
    int ownIndex = 0;
    FcFontSet* fallbacks = nullptr;
    std::vector<Loaded> typefaces;
    std::unordered_map<juce::juce_wchar, int> chosen;
};

//==============================================================================
FontFallback* FontFallback::current = nullptr;

FontFallback& FontFallback::instance()
{
    if (current == nullptr)
        current = new FontFallback();
    return *current;
}

FontFallback::~FontFallback()
{
    faces.clear();
    current = nullptr;
}

FontFallback::Face& FontFallback::faceFor(const juce::Font& font)
{
    for (auto& face : faces)
        if (face->matches(font))
            return *face;
    faces.push_back(std::make_unique<Face>(font));
    return *faces.back();
}

bool FontFallback::covers(const juce::Font& font, const juce::String& text)
{
    if (! enabled)
        return true;
    auto& face = faceFor(font);
    if (! face.knowsOwnCharacters())
        return true;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        if (! face.has(0, p.getAndAdvance()))
            return false;
    return true;
}

std::vector<FontRun> FontFallback::runs(const juce::Font& font, const juce::String& text)
{
    if (! enabled)
        return { { font, text, {}, 0 } };
    auto& face = faceFor(font);
    std::vector<FontRun> result;
    auto p = text.getCharPointer();
    for (const auto& run : splitIntoRuns(text, face))
    {
        const auto start = p;
        p += run.length;
        auto runFont = face.fontFor(run.face, font);
        const auto [file, index] = face.fileOf(run.face);
        result.push_back({ std::move(runFont), juce::String(start, p), file, index });
    }
    return result;
}

juce::String FontFallback::fallbackFamilyFor(const juce::Font& font, juce::juce_wchar c)
{
    if (! enabled)
        return {};
    auto& face = faceFor(font);
    return face.has(0, c) ? juce::String() : face.familyOf(face.fallbackFor(c));
}
