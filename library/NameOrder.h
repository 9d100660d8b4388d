#pragma once

#include <locale.h>

#include <cstddef>
#include <string>
#include <vector>

// The order a file manager lists names in: the collation of the user's locale, with the
// numbers in a name compared by value ("Track 2" before "Track 10"). Names that collate
// alike ("02" and "2", or names some locales treat as equal) keep their byte order, so the
// order never depends on the disk's.
class NameOrder
{
public:
    // The collation the environment chooses (LC_ALL, else LC_COLLATE, else LANG), read now.
    // Byte order when none is chosen or the one chosen is not installed (ASCII letters
    // then compared without their case).
    static NameOrder user();
    // A named locale's collation ("en_US.UTF-8"), or byte order when it is not installed.
    explicit NameOrder(const char* localeName);
    ~NameOrder();
    NameOrder(NameOrder&& other) noexcept;
    NameOrder& operator=(NameOrder&&) = delete;
    NameOrder(const NameOrder&) = delete;
    NameOrder& operator=(const NameOrder&) = delete;

    // False when the locale asked for was not there and byte order stands in.
    bool hasLocale() const { return collation != (locale_t) 0; }

    // Positions into names (UTF-8, as the disk holds them) in listing order.
    std::vector<size_t> order(const std::vector<std::string>& names) const;

private:
    explicit NameOrder(locale_t collation) : collation(collation) {}
    std::string collationKey(const std::string& name, size_t numberWidth) const;
    bool foldsCase() const;

    locale_t collation = (locale_t) 0;
};
