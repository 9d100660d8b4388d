// Folding goes through ICU: accents off any script, full case folding ("ß" to "ss", a
// Greek final sigma to its plain one) and compatibility forms (full-width letters,
// ligatures) need Unicode's own tables, which JUCE does not carry and which are too large
// and too often revised to keep here by hand.
#include "library/FoldedText.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace
{
bool isAscii(const char* utf8, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        if ((unsigned char) utf8[i] >= 0x80)
            return false;
    return true;
}

const icu::Normalizer2* compatibilityDecomposition()
{
    static const icu::Normalizer2* const instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const auto* nfkd = icu::Normalizer2::getNFKDInstance(status);
        return U_SUCCESS(status) ? nfkd : nullptr;
    }();
    return instance;
}
}

std::string foldForMatching(const char* utf8, size_t bytes)
{
    // Most tags are ASCII, where all three steps come down to lower-casing A to Z; ICU is
    // many times slower than this loop.
    if (isAscii(utf8, bytes))
    {
        std::string folded(utf8, bytes);
        for (auto& c : folded)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
        return folded;
    }

    const auto source = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8, (int32_t) bytes));
    icu::UnicodeString decomposed;
    UErrorCode status = U_ZERO_ERROR;
    if (const auto* nfkd = compatibilityDecomposition())
        nfkd->normalize(source, decomposed, status);
    if (U_FAILURE(status) || compatibilityDecomposition() == nullptr)
        decomposed = source;

    icu::UnicodeString unmarked;
    for (int32_t i = 0; i < decomposed.length();)
    {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            unmarked.append(c);
        i += U16_LENGTH(c);
    }
    unmarked.foldCase(U_FOLD_CASE_DEFAULT);

    std::string folded;
    unmarked.toUTF8String(folded);
    return folded;
}

std::string foldForMatching(const juce::String& text)
{
    return foldForMatching(text.toRawUTF8(), text.getNumBytesAsUTF8());
}
