#include "support/LocaleTestSupport.h"
#include "support/TestSupport.h"
#include "library/NameOrder.h"
#include "library/SongLoader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace
{
std::vector<std::string> inOrder(const NameOrder& order, std::vector<std::string> names)
{
    // Whatever order the disk gives them in.
    std::shuffle(names.begin(), names.end(), std::mt19937(7));
    std::vector<std::string> listed;
    for (const size_t i : order.order(names))
        listed.push_back(names[i]);
    return listed;
}

struct OrderCase
{
    const char* locale;
    std::vector<std::string> expected;  // also the names given, shuffled
};

class FolderWalkOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(FolderWalkOrder, NamesComeInTheLocalesCollationWithNumbersByValue)
{
    const vmtest::ScopedCollation collation(GetParam().locale);
    ASSERT_TRUE(collation.ok()) << GetParam().locale;
    const auto order = NameOrder::user();
    ASSERT_TRUE(order.hasLocale());
    EXPECT_EQ(inOrder(order, GetParam().expected), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, FolderWalkOrder, ::testing::Values(
    // A file manager's order: case and accents weigh less than letters, numbers by value, the
    // scripts one after another, names alike but for zeros in byte order.
    OrderCase { "en_US.UTF-8", { "1 Intro", "2 Song", "10 Outro", "Aaron", "Ärger", "Artist 1", "Artist 2",
                                 "artist 3", "Artist 10", "Artist 10b", "Band", "band c", "Eagle", "Émile",
                                 "Track 002", "Track 02", "Track 2", "Track 3", "Zoë", "Αθήνα", "Ωμέγα",
                                 "Анна", "Борис", "Ярослав", "فيروز", "さくら", "東京" } },
    // Code point order, numbers still by value, ASCII letters without their case.
    OrderCase { "C.UTF-8", { "1 Intro", "2 Song", "10 Outro", "Aaron", "Artist 1", "Artist 2", "artist 3",
                             "Artist 10", "Artist 10b", "Band", "band c", "Eagle", "Track 002", "Track 02",
                             "Track 2", "Track 3", "Zoë", "Ärger", "Émile", "Αθήνα", "Ωμέγα", "Анна",
                             "Борис", "Ярослав", "فيروز", "さくら", "東京" } }),
    [](const auto& info) { return std::string(info.param.locale).substr(0, 5) == "C.UTF" ? std::string("CUtf8")
                                                                                      : std::string("EnUsUtf8"); });

TEST(FolderWalkOrderFallback, ALocaleNotInstalledGivesByteOrderWithNumbersByValueAndCaseSetAside)
{
    const NameOrder order("xx_XX.UTF-8");
    EXPECT_FALSE(order.hasLocale());
    EXPECT_EQ(inOrder(order, { "Artist 2", "Artist 10", "Zed", "artist 1", "Émile", "Αθήνα" }),
              std::vector<std::string>({ "artist 1", "Artist 2", "Artist 10", "Zed", "Émile", "Αθήνα" }));
}
}
