// One frame of the song table with 40 rows on screen, painted into an image: titles, artists
// and albums in Japanese, Thai, Hebrew and Latin-1 (each row taking fallback typefaces); in
// Arabic, Hebrew, Devanagari and Arabic beside Latin (every row ordered and shaped); next to
// the same table with Latin text only (the default typeface's plain path), and that Latin
// table with fallbacks off, as JUCE alone paints it. The first frame outside the timing loads
// the fallbacks, as the first paint of a real window does.
#include "views/SongList.h"
#include "text/FontFallback.h"
#include "text/TextLookAndFeel.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int visibleRows = 40;

juce::String utf8(const char* text) { return juce::String::fromUTF8(text); }

enum Rows { latinRows, mixedRows, latinAloneRows, rightToLeftRows };

void fillRows(SongList& list, Playlist& playlist, Rows rows)
{
    const bool mixed = rows == mixedRows;
    const juce::String mixedTitles[] = {
        utf8("\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE\xE6\xAD\x8C \xE7\xAC\xAC" "3\xE8\xA9\xB1"),
        utf8("\xE0\xB9\x80\xE0\xB8\x9E\xE0\xB8\xA5\xE0\xB8\x87\xE0\xB8\x97\xE0\xB8\xB5\xE0\xB9\x88\xE0\xB8\x94\xE0\xB8\xB5"),
        utf8("\xD7\xA9\xD7\x99\xD7\xA8 \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99"),
        utf8("Live at \xE6\x9D\xB1\xE4\xBA\xAC (\xC3\x9Cn\xC3\xAF" "code)"),
    };
    const juce::String rightToLeftTitles[] = {
        utf8("\xD9\x81\xD9\x8A\xD8\xB1\xD9\x88\xD8\xB2 \xD9\x88\xD8\xA7\xD9\x84\xD9\x84\xD9\x8A\xD9\x84"),
        utf8("\xD7\xA9\xD7\x99\xD7\xA8 \xD7\xA2\xD7\x91\xD7\xA8\xD7\x99"),
        utf8("\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87 \xE0\xA4\xA6\xE0\xA5\x81\xE0\xA4\xA8\xE0\xA4\xBF\xE0\xA4\xAF\xE0\xA4\xBE"),
        utf8("\xD8\xA3\xD8\xBA\xD9\x86\xD9\x8A\xD8\xA9 Live 2024"),
    };
    const juce::String latinTitles[] = { "Nihon no Uta Dai 3 wa", "Phleng Thi Di", "Shir Ivri", "Live at Tokyo (Unicode)" };
    const auto* titles = mixed ? mixedTitles : rows == rightToLeftRows ? rightToLeftTitles : latinTitles;
    const auto artist = [&](int i) {
        if (rows == rightToLeftRows)
            return utf8("\xD9\x81\xD9\x8A\xD8\xB1\xD9\x88\xD8\xB2 ") + juce::String(i);
        return mixed ? utf8("\xE6\xAD\x8C\xE6\x89\x8B ") + juce::String(i) : "Singer " + juce::String(i);
    };
    const auto album = rows == rightToLeftRows ? utf8("\xD7\x90\xD7\x9C\xD7\x91\xD7\x95\xD7\x9D")
                       : mixed ? utf8("\xE0\xB8\xAD\xE0\xB8\xB1\xE0\xB8\xA5\xE0\xB8\x9A\xE0\xB8\xB1\xE0\xB9\x89\xE0\xB8\xA1")
                               : juce::String("Album");
    playlist.clear();
    for (int i = 0; i < visibleRows; ++i)
        playlist.append({ "/song" + juce::String(i) + ".wav", { titles[i % 4], artist(i), album, juce::String(i + 1), 180 + i } });
    list.table->updateContent();
}

// range(0): a Rows.
void BM_PaintSongTable(benchmark::State& state)
{
    const auto rows = (Rows) state.range(0);
    FontFallback::instance().setEnabled(rows != latinAloneRows);
    TextLookAndFeel lookAndFeel;
    Playlist playlist;
    SongList list(nullptr, playlist);
    list.setLookAndFeel(&lookAndFeel);
    fillRows(list, playlist, rows);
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
    const char* const labels[] = { "Latin only", "mixed scripts", "Latin, JUCE alone", "right-to-left and Indic" };
    state.SetLabel(labels[rows]);
}
BENCHMARK(BM_PaintSongTable)
    ->Arg(latinRows)
    ->Arg(mixedRows)
    ->Arg(latinAloneRows)
    ->Arg(rightToLeftRows)
    ->Unit(benchmark::kMicrosecond);
}
