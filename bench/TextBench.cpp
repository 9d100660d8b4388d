// One frame of the song table with 40 rows on screen, painted into an image: titles, artists
// and albums in Japanese, Thai, Hebrew and Latin-1 (each row taking fallback typefaces), next to
// the same table with Latin text only (the default typeface's plain path), and that Latin
// table with fallbacks off, as JUCE alone paints it. The first frame outside the timing loads
// the fallbacks, as the first paint of a real window does.
#include "library/SongList.h"
#include "text/FontFallback.h"
#include "text/TextLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int visibleRows = 40;

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

void fillRows(SongList& list, Playlist& playlist, bool mixed)
{
    const juce::String mixedTitles[] = {
        utf8("\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE6\xAD\x8C \xE7\xAC\xAC" "3\xE8\xA9\xB1"),
        utf8("\xE0\xB9\x80\xE0\xB8\x9E\xE0\xB8\xA5\xE0\xB8\x87\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x94\xE0\xB8\xB5"),
        utf8("\xD7\xA9\xD7\x99\xD7\xA8 \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99"),
        utf8("Live at \xE6\x9D\xB1\xE4\xBA\xAC (\xC3\x9Cn\xC3\xAF" "code)"),
    };
    const juce::String latinTitles[] = { "Nihon no Uta Dai 3 wa", "Phleng Thi Di", "Shir Ivri", "Live at Tokyo (Unicode)" };
    const auto* titles = mixed ? mixedTitles : latinTitles;
    playlist.clear();
    for (int i = 0; i < visibleRows; ++i)
        playlist.append({ "/song" + juce::String(i) + ".wav", { titles[i % 4], mixed ? utf8("\xE6\xAD\x8C\xE6\x89\x8B ") + juce::String(i) : "Singer " + juce::String(i),
                        mixed ? utf8("\xE0\xB8\xAD\xE0\xB8\xB1\xE0\xB8\xA5\xE0\xB8\x9A\xE0\xB8\xB1\xE0\xB9\x89\xE0\xB8\xA1")
                              : juce::String("Album"),
                        juce::String(i + 1), 180 + i } });
    list.table->updateContent();
}

// range(0): 1 mixed scripts, 0 Latin only, 2 Latin only without fallbacks.
void BM_PaintSongTable(benchmark::State& state)
{
    FontFallback::instance().setEnabled(state.range(0) != 2);
    TextLookAndFeel lookAndFeel;
    Playlist playlist;
    SongList list(nullptr, playlist);
    list.setLookAndFeel(&lookAndFeel);
    fillRows(list, playlist, state.range(0) == 1);
    // The header, 40 rows of 22 pixels and the outline.
    list.setSize(800, list.table->getHeader().getHeight() + visibleRows * 22 + 2);
    juce::Image frame(juce::Image::RGB, list.getWidth(), list.getHeight(), true);
    {
        juce::Graphics g(frame);
        list.paintEntireComponent(g, true);
    }
    for (auto _ : state)
    {
        juce::Graphics g(frame);
        list.paintEntireComponent(g, true);
        benchmark::DoNotOptimize(frame.getPixelAt(400, 100));
    }
    list.setLookAndFeel(nullptr);
    FontFallback::instance().setEnabled(true);
    state.SetLabel(state.range(0) == 1 ? "mixed scripts" : state.range(0) == 0 ? "Latin only" : "Latin, JUCE alone");
}
BENCHMARK(BM_PaintSongTable)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
}
