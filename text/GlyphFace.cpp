/*
 * Opens one font file twice, with FreeType for outlines and character lookup and with HarfBuzz for
 * shaping and advances, and presents the pair as a single JUCE typeface. forFile is the way in: it
 * searches a list shared by the whole program, loads on a miss and records the outcome, so a
 * loaded typeface stays alive at least until that list is deleted at shutdown. The constructor
 * derives one scale from the face's ascender and descender, and both glyph positions and outlines
 * are multiplied by it, which keeps them in step. Outlines are decomposed on first use and kept
 * per glyph.
 */
#include "text/GlyphFace.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <hb.h>

// Owns the library objects of one face. Some are still null when loading stops half way, so each
// is tested before it is released; the FreeType face must go before the library it was opened
// from.
struct GlyphFace::Handles
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* hbFace = nullptr;

    ~Handles()
    {
        if (hbFace != nullptr)
            hb_face_destroy(hbFace);
        if (blob != nullptr)
            hb_blob_destroy(blob);
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
};

namespace
{
// The outcome of one attempt at loading. face is null when the attempt failed, so a bad file is
// not opened again on the next request.
struct Loaded
{
    juce::String file;
    int index;
    juce::Typeface::Ptr face;
};

// Freed with JUCE's other singletons, before its leak checks run.
struct LoadedFaces : private juce::DeletedAtShutdown
{
    std::vector<Loaded> faces;
    static LoadedFaces* current;
    // Clearing current lets a later call make a new list instead of reaching into a deleted one.
    ~LoadedFaces() override { current = nullptr; }
};
LoadedFaces* LoadedFaces::current = nullptr;

std::vector<Loaded>& loadedFaces()
{
    if (LoadedFaces::current == nullptr)
        LoadedFaces::current = new LoadedFaces();
    return LoadedFaces::current->faces;
}

// FreeType's outline, decomposed into a Path in font units scaled by scale, y downward.
struct OutlineSink
{
    juce::Path& path;
    float scale;

    // FreeType's y grows upward and JUCE's downward, hence the minus sign: with a scale of 1/1200
    // the point (600, 900) becomes (0.5, -0.75).
    juce::Point<float> at(const FT_Vector* v) const { return { (float) v->x * scale, (float) -v->y * scale }; }

    // FreeType opens each contour with a move and sends no closing call, so the previous contour
    // is closed here and the last one after the decomposition. Returning 0 tells FreeType to go
    // on.
    static int moveTo(const FT_Vector* to, void* user)
    {
        auto& self = *static_cast<OutlineSink*>(user);
        self.path.closeSubPath();
        self.path.startNewSubPath(self.at(to));
        return 0;
    }
    static int lineTo(const FT_Vector* to, void* user)
    {
        auto& self = *static_cast<OutlineSink*>(user);
        self.path.lineTo(self.at(to));
        return 0;
    }
    static int conicTo(const FT_Vector* control, const FT_Vector* to, void* user)
    {
        auto& self = *static_cast<OutlineSink*>(user);
        self.path.quadraticTo(self.at(control), self.at(to));
        return 0;
    }
    static int cubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user)
    {
        auto& self = *static_cast<OutlineSink*>(user);
        self.path.cubicTo(self.at(c1), self.at(c2), self.at(to));
        return 0;
    }
};
}

juce::Typeface::Ptr GlyphFace::forFile(const juce::String& file, int index)
{
    auto& faces = loadedFaces();
    for (const auto& loaded : faces)
        if (loaded.file == file && loaded.index == index)
            return loaded.face;

    auto handles = std::make_unique<Handles>();
    juce::Typeface::Ptr result;
    // The height is tested because the constructor divides by it. When a step fails, handles
    // releases whatever was opened before it.
    if (FT_Init_FreeType(&handles->library) == 0
        && FT_New_Face(handles->library, file.toRawUTF8(), index, &handles->face) == 0
        && FT_IS_SCALABLE(handles->face) && handles->face->ascender - handles->face->descender > 0)
    {
        handles->blob = hb_blob_create_from_file_or_fail(file.toRawUTF8());
        if (handles->blob != nullptr)
        {
            handles->hbFace = hb_face_create(handles->blob, (unsigned int) index);
            // A name of its own: JUCE's glyph cache tells fonts apart by name, and this face's
            // glyph numbers mean something else than those of JUCE's typeface of the family.
            const auto name = juce::String::fromUTF8(handles->face->family_name) + " (shaped "
                              + juce::String(faces.size()) + ")";
            result = new GlyphFace(name, std::move(handles));
        }
    }
    // Recorded even when null. The list only grows, so its size before this line gives each new
    // name a different number.
    faces.push_back({ file, index, result });
    return result;
}

GlyphFace::GlyphFace(const juce::String& name, std::unique_ptr<Handles> h)
    : juce::Typeface(name, juce::String::fromUTF8(h->face->style_name)), handles(std::move(h))
{
    auto* face = handles->face;
    // An ascender of 900 and a descender of -300 span 1200 units, so scale is 1/1200 and ascent
    // 0.75, which leaves 0.25 for the descent.
    const auto span = (float) (face->ascender - face->descender);
    scale = 1.0f / span;
    ascent = (float) face->ascender / span;
    // Positions in font units, as FreeType gives the outlines.
    hbFont = hb_font_create(handles->hbFace);
    hb_font_set_scale(hbFont, face->units_per_EM, face->units_per_EM);
}

GlyphFace::~GlyphFace()
{
    hb_font_destroy(hbFont);
}

void GlyphFace::getGlyphPositions(const juce::String& text, juce::Array<int>& glyphs, juce::Array<float>& xOffsets)
{
    // Character by character, unshaped: what JUCE asks a typeface for its own measurements.
    float x = 0.0f;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto glyph = (int) FT_Get_Char_Index(handles->face, (FT_ULong) p.getAndAdvance());
        glyphs.add(glyph);
        xOffsets.add(x);
        x += (float) hb_font_get_glyph_h_advance(hbFont, (hb_codepoint_t) glyph) * scale;
    }
    // One offset more than there are glyphs: the last is the total width, which getStringWidth
    // reads. Empty text still gets a single 0.
    xOffsets.add(x);
}

float GlyphFace::getStringWidth(const juce::String& text)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    getGlyphPositions(text, glyphs, offsets);
    return offsets.getLast();
}

bool GlyphFace::getOutlineForGlyph(int glyph, juce::Path& path)
{
    auto known = outlines.find(glyph);
    if (known == outlines.end())
    {
        juce::Path outline;
        auto* face = handles->face;
        // Loaded in font units, free of any size, so one kept path serves every height. A glyph
        // that fails to load or is no outline is kept as an empty path.
        if (FT_Load_Glyph(face, (FT_UInt) glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM
                                                     | FT_LOAD_NO_HINTING)
                == 0
            && face->glyph->format == FT_GLYPH_FORMAT_OUTLINE)
        {
            OutlineSink sink { outline, scale };
            FT_Outline_Funcs funcs {};
            funcs.move_to = OutlineSink::moveTo;
            funcs.line_to = OutlineSink::lineTo;
            funcs.conic_to = OutlineSink::conicTo;
            funcs.cubic_to = OutlineSink::cubicTo;
            FT_Outline_Decompose(&face->glyph->outline, &funcs, &sink);
            outline.closeSubPath();
            if (face->glyph->outline.flags & FT_OUTLINE_EVEN_ODD_FILL)
                outline.setUsingNonZeroWinding(false);
        }
        known = outlines.emplace(glyph, std::move(outline)).first;
    }
    path = known->second;
    return true;
}

juce::EdgeTable* GlyphFace::getEdgeTableForGlyph(int glyph, const juce::AffineTransform& transform, float)
{
    // Unhinted, as JUCE draws its own typefaces on Linux.
    juce::Path path;
    getOutlineForGlyph(glyph, path);
    if (path.isEmpty())
        return nullptr;
    return new juce::EdgeTable(path.getBoundsTransformed(transform).getSmallestIntegerContainer().expanded(1, 0), path,
                               transform);
}
