#include "library/Playlist.h"
#include "library/SongFilter.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace
{
constexpr int songCount = 100000;

// 100,000 songs as a big library has them: titles of two to four words (about 20
// characters), an album of about ten songs by one artist, files named "07 Some Title.mp3"
// in the album's folder; one title in twenty has accents, one in fifty is Japanese.
void fillBigPlaylist(Playlist& made)
{
    const char* const words[] = {
        "love",   "night",  "summer", "dance",  "heart",   "blue",   "river", "fire",   "dream",  "light",
        "home",   "road",   "rain",   "city",   "star",    "golden", "wild",  "time",   "world",  "song",
        "black",  "sun",    "moon",   "girl",   "boy",     "morning", "run",  "stay",   "lost",   "sweet",
        "young",  "forever", "shadow", "ocean", "crazy",   "little", "baby",  "free",   "angel",  "storm",
        "silver", "paradise", "alone", "hold",  "slow",    "soul",   "broken", "window", "tonight", "echo",
    };
    const char* const accented[] = { "Café", "Señorita", "Ångström", "Über", "Déjà", "Été", "Noël", "São" };
    const char* const japanese[] = { "東京", "夜空", "さくら", "千と千尋", "未来", "君の名は" };
    std::mt19937 random(7);
    auto pick = [&random](const auto& list) {
        return juce::String::fromUTF8(list[random() % (sizeof(list) / sizeof(list[0]))]);
    };
    auto capitalised = [](juce::String word) { return word.substring(0, 1).toUpperCase() + word.substring(1); };

    juce::String artist, album, folder;
    for (int i = 0; i < songCount; ++i)
    {
        const int track = i % 10 + 1;
        if (track == 1)
        {
            artist = (random() % 3 == 0 ? "The " : "") + capitalised(pick(words)) + " " + capitalised(pick(words))
                     + " " + juce::String(i / 10);
            album = capitalised(pick(words)) + " " + capitalised(pick(words));
            folder = "/home/user/Music/" + artist + "/" + album + "/";
        }
        juce::String title;
        const int wordCount = 2 + (int) (random() % 3);
        for (int w = 0; w < wordCount; ++w)
            title << (w > 0 ? " " : "") << capitalised(pick(words));
        if (random() % 20 == 0)
            title = pick(accented) + " " + title;
        else if (random() % 50 == 0)
            title = pick(japanese) + pick(japanese);

        Playlist::Song song;
        song.path = folder + juce::String(track).paddedLeft('0', 2) + " " + title + ".mp3";
        song.row = { title, artist, album, juce::String(track), 200 };
        made.append(std::move(song));
    }
}

const Playlist& bigPlaylist()
{
    static Playlist playlist;
    static const bool filled = (fillBigPlaylist(playlist), true);
    juce::ignoreUnused(filled);
    return playlist;
}

// One keystroke: the query before it, the query after it.
struct Keystroke
{
    const char* before;
    const char* after;
};
const Keystroke keystrokes[] = {
    { "", "lov" },           // a first word, through every row
    { "lov", "love" },       // typing on: only the rows shown
    { "love", "love s" },    // a second word
    { "love s", "love so" },
    { "love so", "love s" }, // erasing: through every row again
    { "", "e" },             // nearly every row
    { "", "zebra" },         // none
    { "", "cafe" },          // an accented title
    { "", "東京" },
};

// Each keystroke as the user types it, on the message thread, with the index built.
void BM_FilterKeystroke(benchmark::State& state)
{
    const auto& typed = keystrokes[state.range(0)];
    SongFilter filter(bigPlaylist());
    filter.setQuery("x");
    for (auto _ : state)
    {
        state.PauseTiming();
        filter.setQuery(juce::String::fromUTF8(typed.before));
        state.ResumeTiming();
        filter.setQuery(juce::String::fromUTF8(typed.after));
    }
    state.SetLabel(juce::String::fromUTF8(typed.before).quoted().toStdString() + " to "
                   + juce::String::fromUTF8(typed.after).quoted().toStdString());
    state.counters["rows_shown"] = filter.numShown();
}
BENCHMARK(BM_FilterKeystroke)->DenseRange(0, (int) std::size(keystrokes) - 1)->Unit(benchmark::kMillisecond);

// The first word typed: the index is built from the whole playlist, then searched.
void BM_FilterFirstQueryBuildsIndex(benchmark::State& state)
{
    const auto& playlist = bigPlaylist();
    size_t bytes = 0;
    for (auto _ : state)
    {
        auto filter = std::make_unique<SongFilter>(playlist);
        filter->setQuery("lov");
        state.PauseTiming();
        bytes = filter->indexBytes();
        filter.reset();
        state.ResumeTiming();
    }
    state.counters["index_bytes_per_song"] = (double) bytes / songCount;
}
BENCHMARK(BM_FilterFirstQueryBuildsIndex)->Unit(benchmark::kMillisecond);

// The index grown song by song as a load appends them, with a query on.
void BM_FilterIndexGrownByAppends(benchmark::State& state)
{
    const auto& source = bigPlaylist();
    size_t bytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        Playlist playlist;
        SongFilter filter(playlist);
        filter.setQuery("lov");
        state.ResumeTiming();
        for (int i = 0; i < songCount; ++i)
        {
            playlist.append(source[i]);
            if (i % 100 == 99)
                filter.songsAppended();
        }
        bytes = filter.indexBytes();
    }
    state.counters["index_bytes_per_song"] = (double) bytes / songCount;
}
BENCHMARK(BM_FilterIndexGrownByAppends)->Unit(benchmark::kMillisecond)->Iterations(2);
}
