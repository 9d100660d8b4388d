#include "library/NameOrder.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace
{
bool isDigit(char c) { return c >= '0' && c <= '9'; }

size_t longestNumber(const std::string& name)
{
    size_t longest = 0, run = 0;
    for (char c : name)
    {
        run = isDigit(c) ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

// Every number zero-padded to one width: digits collate in their own order in every locale,
// so numbers of equal width collate by value, and the rest of the name still collates as a
// whole (case and accents weigh less than letters, as the locale says).
std::string withNumbersPadded(const std::string& name, size_t width)
{
    std::string padded;
    padded.reserve(name.size() + width);
    for (size_t i = 0; i < name.size();)
    {
        if (! isDigit(name[i]))
        {
            padded += name[i++];
            continue;
        }
        size_t end = i;
        while (end < name.size() && isDigit(name[end]))
            ++end;
        padded.append(width - (end - i), '0');
        padded.append(name, i, end - i);
        i = end;
    }
    return padded;
}
}

NameOrder NameOrder::user()
{
    return NameOrder(::newlocale(LC_COLLATE_MASK, "", (locale_t) 0));
}

NameOrder::NameOrder(const char* localeName)
    : collation(::newlocale(LC_COLLATE_MASK, localeName, (locale_t) 0))
{
}

NameOrder::NameOrder(NameOrder&& other) noexcept : collation(other.collation)
{
    other.collation = (locale_t) 0;
}

NameOrder::~NameOrder()
{
    if (collation != (locale_t) 0)
        ::freelocale(collation);
}

// In code point order (no locale, C, C.UTF-8) "Zed" would come before "alpha": there the
// ASCII letters are compared without their case, as the player always listed them.
bool NameOrder::foldsCase() const
{
    return collation == (locale_t) 0 || ::strcoll_l("a", "B", collation) > 0;
}

std::string NameOrder::collationKey(const std::string& name, size_t numberWidth) const
{
    auto padded = withNumbersPadded(name, numberWidth);
    if (foldsCase())
        for (auto& c : padded)
            if (c >= 'A' && c <= 'Z')
                c = (char) (c - 'A' + 'a');
    if (collation == (locale_t) 0)
        return padded;
    // strxfrm keys compare with strcmp as the strings do with strcoll: one key per name
    // instead of a collation per comparison.
    std::string key(padded.size() * 4 + 16, '\0');
    for (;;)
    {
        const size_t length = ::strxfrm_l(key.data(), padded.c_str(), key.size(), collation);
        if (length < key.size())
        {
            key.resize(length);
            return key;
        }
        key.resize(length + 1);
    }
}

std::vector<size_t> NameOrder::order(const std::vector<std::string>& names) const
{
    size_t width = 0;
    for (const auto& name : names)
        width = std::max(width, longestNumber(name));

    std::vector<std::string> keys;
    keys.reserve(names.size());
    for (const auto& name : names)
        keys.push_back(collationKey(name, width));

    std::vector<size_t> positions(names.size());
    std::iota(positions.begin(), positions.end(), size_t { 0 });
    std::sort(positions.begin(), positions.end(), [&](size_t a, size_t b) {
        const int byKey = std::strcmp(keys[a].c_str(), keys[b].c_str());
        return byKey != 0 ? byKey < 0 : names[a] < names[b];
    });
    return positions;
}
