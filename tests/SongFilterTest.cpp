/*
 * Checks that a text query narrows a playlist to the songs it matches, and that the song table
 * over it works in the right rows. The first tests cover folding and matching of single songs; the
 * next compare a filter that has lived through typing, appending and removing with a new one built
 * on the same playlist. The last ones drive a real table, where the rows on screen (view rows)
 * differ from the playlist rows that selection, drag and delete must hand over. The filter shares
 * the playlist with its owner, so each change is made to the playlist first and then reported to
 * the filter.
 */
#include "views/LibraryHost.h"
#include "library/SongFilter.h"
#include "views/SongList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace
{
// The literals hold UTF-8 bytes, while a juce::String built straight from a char pointer expects
// plain ASCII, so accents and other scripts must pass through here.
juce::String utf8(const char* text)
{
    return juce::String::fromUTF8(text);
}

// The last two row fields are the same for every song, so only the title, artist, album and path
// can make a case differ.
Playlist::Song song(const char* title, const char* artist, const char* album, const char* path)
{
    Playlist::Song song;
    song.path = utf8(path);
    song.row = { utf8(title), utf8(artist), utf8(album), "1", 60 };
    return song;
}

TEST(SongFilterFold, CaseAccentsAndCompatibilityFormsFoldAway)
{
    // A folded text can differ in length from its source: the sharp s becomes two letters, and a
    // separate accent mark disappears. The capital sigma at the end of a word folds to the
    // ordinary small sigma, not the final form, so one spelling serves wherever the letter stands.
    const std::pair<const char*, const char*> cases[] = {
        { "Love SONG", "love song" },
        { "Café", "cafe" },
        { "Cafe\xcc\x81", "cafe" },  // the accent as a mark of its own
        { "ÅNGSTRÖM", "angstrom" },
        { "Ελληνικά", "ελληνικα" },
        { "ΟΔΥΣΣΕΥΣ", "οδυσσευσ" },
        { "Straße", "strasse" },
        { "ＡＢＣ１", "abc1" },
        { "Группа Крови", "группа крови" },
        { "千と千尋", "千と千尋" },
        { "", "" },
    };
    for (const auto& [text, folded] : cases)
        EXPECT_EQ(SongFilter::fold(utf8(text)), folded) << text;
}

// One song among two that match no word of any case.
struct MatchCase
{
    const char* title;
    const char* artist;
    const char* album;
    // Of the path, only the file name without its extension can match: "night drive" finds
    // "/music/Night Drive.flac", while "flac" and "music" do not.
    const char* path;
    const char* query;
    bool shown;
};

TEST(SongFilterMatch, EveryWordInSomeFieldIgnoringCaseAndAccents)
{
    const MatchCase cases[] = {
        { "Love Song", "Adele", "25", "/m/a.mp3", "LOVE", true },
        { "Café del Mar", "Energy 52", "Ibiza", "/m/a.mp3", "cafe", true },
        { "cafe society", "Energy 52", "Ibiza", "/m/a.mp3", "CAFÉ", true },
        { "Ångström", "Hydrogen", "Lines", "/m/a.mp3", "angstrom", true },
        { "Ελληνικά", "Χορωδία", "Τραγούδια", "/m/a.mp3", "ελληνικα", true },
        { "Ελληνικά", "Χορωδία", "Τραγούδια", "/m/a.mp3", "ΤΡΑΓΟΥΔΙΑ", true },
        { "So What", "Miles Davis", "Kind of Blue", "/m/a.mp3", "davis what", true },
        { "So What", "Miles Davis", "Kind of Blue", "/m/a.mp3", "  blue \t miles  ", true },
        { "So What", "Miles Davis", "Kind of Blue", "/m/a.mp3", "davis hello", false },
        { "千と千尋の神隠し", "久石譲", "サウンドトラック", "/m/a.mp3", "千尋", true },
        { "千と千尋の神隠し", "久石譲", "サウンドトラック", "/m/a.mp3", "神隠し　久石", true },
        { "千と千尋の神隠し", "久石譲", "サウンドトラック", "/m/a.mp3", "東京", false },
        { "Группа крови", "Кино", "Группа крови", "/m/a.mp3", "КРОВИ кино", true },
        { "Track 1", "Unknown", "Unknown", "/music/Night Drive.flac", "night drive", true },
        { "Track 1", "Unknown", "Unknown", "/music/Night Drive.flac", "flac", false },
        { "Track 1", "Unknown", "Unknown", "/music/Night Drive.flac", "music", false },
        { "ab", "cd", "ef", "/m/gh.mp3", "bc", false },  // never across two fields
        { "ab", "cd", "ef", "/m/gh.mp3", "fg", false },
        { "ab", "cd", "ef", "/m/gh.mp3", "wwwab", false },  // nor across two songs
    };
    for (const auto& c : cases)
    {
        // The song under test stands at row 1 between two fillers, so a shown case gives { 1 } and
        // a hidden one gives an empty list. The fillers also catch matches that run over a song's
        // end: "wwwab" would need the first filler's file name joined to the next title.
        Playlist playlist;
        playlist.append(song("zzz", "yyy", "xxx", "/w/www.mp3"));
        playlist.append(song(c.title, c.artist, c.album, c.path));
        playlist.append(song("zzz", "yyy", "xxx", "/w/www.mp3"));
        SongFilter filter(playlist);
        // Three rows always shrink to one or none, so every query here has to report a change,
        // even one that finds nothing.
        EXPECT_TRUE(filter.setQuery(utf8(c.query))) << c.query;
        EXPECT_EQ(filter.shownRows(), c.shown ? std::vector<int> { 1 } : std::vector<int> {})
            << c.title << " / " << c.query;
    }
}

// Forty songs whose titles repeat every six rows, artists every four and albums change every ten,
// so words meet in many combinations. Row 13, for example, is "So Lovely 13" by "Blue Notes" on
// "Album 1". The songs are appended after the filter has been constructed and without telling it,
// so the tests also rely on it reading the playlist as it stands when first asked.
struct SongFilterTest : public ::testing::Test
{
    SongFilterTest()
    {
        const char* const artists[] = { "Lovers Rock", "Blue Notes", "Slow Love", "Sunny Side" };
        const char* const titles[] = { "Love Me Do", "So Lovely", "Blue Skies", "Glove Box", "Sleep", "Loveless" };
        for (int i = 0; i < 40; ++i)
        {
            const auto title = juce::String(titles[i % 6]) + " " + juce::String(i);
            add(title, artists[i % 4], "Album " + juce::String(i / 10),
                "/music/" + juce::String(i).paddedLeft('0', 2) + " " + title + ".mp3");
        }
    }

    // Changes the playlist alone. A test that adds songs once a query is set must call
    // songsAppended() itself, which lets it check the value returned.
    void add(const juce::String& title, const juce::String& artist, const juce::String& album, const juce::String& path)
    {
        Playlist::Song s;
        s.path = path;
        s.row = { title, artist, album, "", 1 };
        playlist.append(s);
    }

    // What a filter new to the playlist shows for the query: the one under test must agree.
    std::vector<int> freshly(const juce::String& query)
    {
        SongFilter fresh(playlist);
        fresh.setQuery(query);
        return fresh.shownRows();
    }

    // Ranges leave out their end, so { 0, 3 } means rows 0, 1 and 2. Both calls get the same set,
    // numbered as the rows stood before the removal.
    void remove(std::initializer_list<juce::Range<int>> ranges)
    {
        juce::SparseSet<int> rows;
        for (auto range : ranges)
            rows.addRange(range);
        playlist.remove(rows);
        filter.songsRemoved(rows);
    }

    Playlist playlist;
    SongFilter filter { playlist };
};

TEST_F(SongFilterTest, TypingAndErasingAgreeWithAFreshFilterAtEveryStep)
{
    EXPECT_FALSE(filter.isActive());
    EXPECT_EQ(filter.indexBytes(), 0u) << "nothing is built before a word is typed";

    // The steps lengthen a word, add a second one, erase again and jump to unrelated queries, so a
    // result narrowed from the previous one is tested as well as one that has to widen.
    const char* const steps[] = { "l", "lo", "lov", "love", "love ", "love s", "love sl", "love slo", "love s",
                                  "love", "lo", "so lovely 1", "so lovely 13", "glove", "", "blue notes" };
    std::vector<int> before = freshly("");
    for (const char* step : steps)
    {
        const bool changed = filter.setQuery(step);
        const auto expected = freshly(step);
        EXPECT_EQ(filter.shownRows(), expected) << step;
        // The return value tells whether the shown rows differ, not whether the text does: going
        // from "love" to "love " adds no word and must return false.
        EXPECT_EQ(changed, expected != before) << step;
        before = expected;
    }
    EXPECT_GT(filter.indexBytes(), 0u);
}

TEST_F(SongFilterTest, BlankQueriesShowEveryRow)
{
    std::vector<int> every(40);
    std::iota(every.begin(), every.end(), 0);
    for (const char* query : { "", "   ", " \t\n", "\xc2\xa0\xe3\x80\x80" })  // no-break and ideographic spaces
    {
        filter.setQuery(utf8(query));
        EXPECT_FALSE(filter.isActive()) << query;
        EXPECT_EQ(filter.shownRows(), every) << query;
        EXPECT_EQ(filter.numShown(), 40);
    }
}

TEST_F(SongFilterTest, ViewRowsAndPlaylistRowsMapBothWays)
{
    ASSERT_TRUE(filter.setQuery("blue"));
    const auto shown = filter.shownRows();
    ASSERT_EQ(shown, freshly("blue"));
    // Guards against a trivial pass. "blue" is in 17 songs, by artist in rows 1, 5, 9 and so on
    // and by title in 2, 8, 14 and so on, so view row 2 stands for playlist row 5.
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(filter.numShown(), (int) shown.size());
    for (int view = 0; view < (int) shown.size(); ++view)
    {
        EXPECT_EQ(filter.playlistRowAt(view), shown[(size_t) view]);
        EXPECT_EQ(filter.viewRowOf(shown[(size_t) view]), view);
    }
    for (int row = 0; row < 40; ++row)
        EXPECT_EQ(filter.shows(row), std::binary_search(shown.begin(), shown.end(), row)) << row;
    // Rows outside the view or the playlist map to -1 in both directions, with or without a query.
    EXPECT_EQ(filter.playlistRowAt(-1), -1);
    EXPECT_EQ(filter.playlistRowAt((int) shown.size()), -1);
    EXPECT_EQ(filter.viewRowOf(40), -1);

    filter.setQuery("");
    EXPECT_EQ(filter.playlistRowAt(7), 7);
    EXPECT_EQ(filter.viewRowOf(7), 7);
    EXPECT_EQ(filter.viewRowOf(40), -1);
}

TEST_F(SongFilterTest, AppendedRowsAreFiltered)
{
    // The query is set before the songs are added, so the new rows have to be checked against a
    // filter already in use.
    filter.setQuery("love s");
    add("Slow Dance", "Lovejoy", "Later", "/music/41.mp3");
    add("Nothing", "Here", "Either", "/music/42.mp3");
    // One call covers both songs added since the last one. Row 40 has "love" in its artist and an
    // "s" in its title, so the shown rows grow; the later call returns false because its song does
    // not match.
    EXPECT_TRUE(filter.songsAppended());
    EXPECT_EQ(filter.shownRows(), freshly("love s"));
    EXPECT_TRUE(filter.shows(40));
    EXPECT_FALSE(filter.shows(41));

    add("Another", "Nobody", "None", "/music/43.mp3");
    EXPECT_FALSE(filter.songsAppended());
    filter.setQuery("lovejoy");
    EXPECT_EQ(filter.shownRows(), std::vector<int> { 40 }) << "an artist first seen after the index was built";
}

TEST_F(SongFilterTest, RemovedRowsLeaveTheRestShownUnderTheirNewRows)
{
    filter.setQuery("lov");
    // Ten songs go from three separate places, so the rest move by different amounts: old row 3
    // becomes 0, row 11 becomes 7 and row 26 becomes 16.
    remove({ { 0, 3 }, { 10, 11 }, { 20, 26 } });
    EXPECT_EQ(filter.shownRows(), freshly("lov"));
    filter.setQuery("lovely");
    EXPECT_EQ(filter.shownRows(), freshly("lovely"));

    // Emptying the whole playlist is reported by playlistReset() rather than as removed rows. The
    // song added next matches the last query and starts again at row 0.
    playlist.clear();
    filter.playlistReset();
    EXPECT_TRUE(filter.shownRows().empty());
    add("Lovely Day", "Bill Withers", "Menagerie", "/music/a.mp3");
    filter.songsAppended();
    EXPECT_EQ(filter.shownRows(), std::vector<int> { 0 });
}

//==== The song table over a filter ===============================================

struct RecordingHost : public LibraryHost
{
    RecordingHost(Playlist& p, SongFilter& f) : playlist(p), filter(f) {}
    // As the window does: the playlist first, then the filter.
    void removeSongs(const juce::SparseSet<int>& rows) override
    {
        // Kept as the list passed them, so a test can see whether they were playlist rows or view
        // rows.
        removed.push_back(rows);
        playlist.remove(rows);
        filter.songsRemoved(rows);
    }
    void addSongs(const juce::StringArray&) override {}
    void playSelectedSong() override {}
    bool isPlaying() const override { return false; }
    void loadSource(const juce::String&) override {}
    void addToSandbox(const juce::StringArray&) override {}
    juce::StringArray addSongsToSandbox(const juce::StringArray&) override { return {}; }
    juce::StringArray getSelectedSongPaths() const override { return {}; }
    void saveSettings() override {}

    Playlist& playlist;
    SongFilter& filter;
    std::vector<juce::SparseSet<int>> removed;
};

// The members are declared in the order they depend on each other: the filter needs the playlist,
// the host needs both, and the list needs the host and the playlist. They are destroyed in
// reverse, so the list goes before what it points to.
struct SongListFilterTest : public ::testing::Test
{
    SongListFilterTest()
    {
        const char* const titles[] = { "Red", "Blue Moon", "Green", "Blue Train", "Blues", "White" };
        for (int i = 0; i < 6; ++i)
            playlist.append(song(titles[i], "Band", "Colours", ("/m/" + juce::String(i) + ".mp3").toRawUTF8()));
        list.setFilter(&filter);
        list.setSize(400, 300);
    }

    static juce::SparseSet<int> rows(std::initializer_list<int> each)
    {
        juce::SparseSet<int> set;
        for (int row : each)
            set.addRange({ row, row + 1 });
        return set;
    }

    Playlist playlist;
    SongFilter filter { playlist };
    RecordingHost host { playlist, filter };
    SongList list { &host, playlist };
};

TEST_F(SongListFilterTest, SelectionSpeaksPlaylistRows)
{
    ASSERT_TRUE(list.filterBy("blue"));  // rows 1, 3 and 4
    EXPECT_EQ(list.getNumRows(), 3);

    // Playlist row 3 is the second of the three shown, hence row 1 in the table but still 3 from
    // the list.
    list.selectSong(3);
    EXPECT_EQ(list.table->getSelectedRow(), 1);
    EXPECT_EQ(list.getSelectedSongIndex(), 3);
    EXPECT_EQ(list.getSelectedTitle(), "Blue Train");

    // Row 2 is "Green", which the query hides. Asking for it also drops the earlier selection
    // instead of leaving row 3 selected.
    list.selectSong(2);
    EXPECT_EQ(list.getSelectedSongIndex(), -1) << "a hidden song is not selected";

    list.table->setSelectedRows(rows({ 0, 2 }));
    EXPECT_EQ(list.getSelectedSongs(), rows({ 1, 4 }));

    // The selection follows the song, not the table row: song 4 is at view row 2 under "blue", 0
    // under "blues" and 4 with no query.
    list.selectSong(4);
    EXPECT_TRUE(list.filterBy("blues"));
    EXPECT_EQ(list.getSelectedSongIndex(), 4) << "still shown, still selected";
    EXPECT_EQ(list.table->getSelectedRow(), 0);
    EXPECT_TRUE(list.filterBy(""));
    EXPECT_EQ(list.getNumRows(), 6);
    EXPECT_EQ(list.table->getSelectedRow(), 4);
    // A blank query after an empty one leaves all six rows shown, so nothing has changed.
    EXPECT_FALSE(list.filterBy(" "));
}

TEST_F(SongListFilterTest, DragAndDeleteHandOverThePlaylistRowsShown)
{
    list.filterBy("blue");
    // The argument holds view rows; 0 and 2 have to come out as the paths of playlist rows 1 and
    // 4.
    EXPECT_EQ(list.getDragSourceDescription(rows({ 0, 2 })).toString(), "Song /m/1.mp3 Song /m/4.mp3");

    list.table->setSelectedRows(rows({ 1, 2 }));
    // View rows 1 and 2 reach the host as playlist rows 3 and 4. Once they are gone only "Blue
    // Moon" still matches, at playlist row 1, and no selection may slide onto it.
    list.deleteKeyPressed(2);
    ASSERT_EQ(host.removed.size(), 1u);
    EXPECT_EQ(host.removed[0], rows({ 3, 4 }));
    EXPECT_EQ(list.getNumRows(), 1);
    EXPECT_EQ(list.getSelectedSongIndex(), -1);
    EXPECT_EQ(playlist.size(), 4);
    EXPECT_EQ(filter.shownRows(), std::vector<int> { 1 });
}
}
