/*
 * Builds small songs in FLAC, Ogg, Opus, MP3, WAV, AIFF and MP4 with known gain fields and checks
 * the four numbers read back. Each table row pairs a writer with the gains expected from its file.
 * The single test at the end runs the writer in a temporary folder of its own, then reads the
 * result twice, with and without lengths told by the headers. Fields travel as name and value
 * texts, and NAN in an expected gain marks a field that is absent or holds no usable number. A
 * writer reports failure as false, which ends the test before a half-made file is judged.
 */
#include "audio/AudioReaderFactory.h"
#include "library/Playlist.h"
#include "support/EncodedFixtures.h"
#include "support/PlaybackTestSupport.h"
#include "support/TagFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A song's gains come from the tags read when it is added, on every kind's route: a small file
// of each kind with gain fields, read by Playlist::readSong.
namespace
{
using Fields = std::vector<std::pair<std::string, std::string>>;
using vmtest::AudioKind;

// The order is track gain, track peak, album gain, album peak, all plain floats, so a swapped pair
// compiles unnoticed. Pass NAN for a value the file should not yield.
ReplayGain gains(float trackGain, float trackPeak, float albumGain, float albumPeak)
{
    ReplayGain gain;
    gain.trackGainDb = trackGain;
    gain.trackPeak = trackPeak;
    gain.albumGainDb = albumGain;
    gain.albumPeak = albumPeak;
    return gain;
}
// Written without an initialiser, so it holds whatever ReplayGain gives itself by default: what a
// song without gain fields must read as.
const ReplayGain none;

// The title comes first even when there are no fields: comments({}) is just "TITLE=Song". That is
// why the rows built on it can set titled. Repeated names are kept, in the order given.
std::vector<std::string> comments(const Fields& fields)
{
    std::vector<std::string> result { "TITLE=Song" };
    for (const auto& [name, value] : fields)
        result.push_back(name + "=" + value);
    return result;
}

// An ID3v2 TXXX frame's body: the text encoding (0 Latin-1, 3 UTF-8), the description, NUL, the value.
std::string txxx(char encoding, const std::string& description, const std::string& value)
{
    // The NUL is added as a one-character string because a literal "\0" would count as empty.
    // txxx(0, "A", "B") gives the four bytes 00 41 00 42.
    return std::string(1, encoding) + description + std::string(1, '\0') + value;
}

// The sound goes to a sibling file first, since writeBytes is handed that file along with the
// tag's bytes. The tag is made by hand, so a row chooses the ID3 version and text encoding itself,
// with no library normalising them.
bool mp3WithTag(const juce::File& file, const std::string& id3Tag)
{
    const auto audio = file.getSiblingFile("audio.mp3");
    return vmtest::writeMp3(audio, 44100.0, 2, 4410) && vmtest::writeBytes(file, id3Tag, audio);
}

void addTxxxFrames(TagLib::ID3v2::Tag* tag, const Fields& fields)
{
    for (const auto& [name, value] : fields)
        tag->addFrame(new TagLib::ID3v2::UserTextIdentificationFrame(
            TagLib::String(name, TagLib::String::UTF8), TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)),
            TagLib::String::UTF16));
}

bool wavWithTxxx(const juce::File& file, const Fields& fields)
{
    if (! vmtest::writeAudioFile(file, AudioKind::wav, 44100.0, 2, 4410))
        return false;
    TagLib::RIFF::WAV::File wav(file.getFullPathName().toRawUTF8(), false);
    addTxxxFrames(wav.ID3v2Tag(), fields);
    // Only the ID3v2 tag is written, as v2.4, so the gains cannot come from a RIFF INFO list. The
    // AIFF writer below saves v2.3, so the two chunk routes cover both versions.
    return wav.save(TagLib::RIFF::WAV::File::ID3v2, TagLib::File::StripNone, TagLib::ID3v2::v4);
}

bool aiffWithTxxx(const juce::File& file, const Fields& fields)
{
    if (! vmtest::writeAudioFile(file, AudioKind::aiff, 44100.0, 2, 4410))
        return false;
    TagLib::RIFF::AIFF::File aiff(file.getFullPathName().toRawUTF8(), false);
    addTxxxFrames(aiff.tag(), fields);
    return aiff.save(TagLib::ID3v2::v3);
}

// An MP3 with the ID3v2 TXXX frames (v2.4, UTF-16) and the APEv2 items given.
bool mp3WithTxxxAndApe(const juce::File& file, const Fields& id3, const Fields& ape)
{
    if (! vmtest::writeMp3(file, 44100.0, 2, 4410))
        return false;
    TagLib::MPEG::File mp3(file.getFullPathName().toRawUTF8(), false);
    addTxxxFrames(mp3.ID3v2Tag(true), id3);
    // APETag(true) creates the tag on first use, so without items there is none. addValue replaces
    // an item of the same name, unlike the TXXX frames above: a repeated APE name keeps its last
    // value.
    for (const auto& [name, value] : ape)
        mp3.APETag(true)->addValue(name, TagLib::String(value, TagLib::String::UTF8));
    // The mask names just the tags that were given fields. ID3v2Tag(true) above makes an ID3v2 tag
    // in memory even for an empty list, and leaving its bit out keeps it from being saved, so the
    // APE row is read from APE items alone.
    return mp3.save((id3.empty() ? 0 : TagLib::MPEG::File::ID3v2) | (ape.empty() ? 0 : TagLib::MPEG::File::APE),
                    TagLib::File::StripNone);
}

bool encoded(const juce::File& file, vmtest::Encoding encoding)
{
    const auto source = file.getSiblingFile("source.wav");
    return vmtest::writeSong(source, AudioKind::wav, 48000.0, 4800, 1) && vmtest::encodeSong(source, file, encoding);
}

// Works for a TagLib file type whose tag() is a Xiph comment. The false passed to addField keeps
// earlier fields of the same name instead of replacing them. The file object closes the file when
// it goes out of scope, before the test reads it.
template <typename XiphFile>
bool withXiphFields(const juce::File& file, const Fields& fields)
{
    XiphFile tagged(file.getFullPathName().toRawUTF8(), false);
    if (! tagged.isValid())
        return false;
    for (const auto& [name, value] : fields)
        tagged.tag()->addField(name, TagLib::String(value, TagLib::String::UTF8), false);
    return tagged.save();
}

bool opusWith(const juce::File& file, const Fields& fields)
{
    // The order matters: the encoder makes the file, and only then can TagLib open it and add the
    // fields. With no fields the comments are still saved, just without gains.
    return encoded(file, vmtest::Encoding::opus) && withXiphFields<TagLib::Ogg::Opus::File>(file, fields);
}

// ffmpeg writes the comments itself: TagLib 1.13 leaves an Ogg FLAC stream of ffmpeg's
// unreadable when it saves one.
bool oggFlacWith(const juce::File& file, const Fields& fields)
{
    const auto source = file.getSiblingFile("source.wav");
    if (! vmtest::writeSong(source, AudioKind::wav, 48000.0, 4800, 1))
        return false;
    juce::StringArray command { "ffmpeg", "-v", "error", "-nostdin", "-y", "-i", source.getFullPathName(), "-c:a", "flac" };
    // Each field becomes an option and a value of its own, so the space in "-6.50 dB" needs no
    // quoting. These options must stand before the output file's name, as ffmpeg applies options
    // to the file that follows them.
    for (const auto& [name, value] : fields)
        command.addArray({ "-metadata", juce::String(name + "=" + value) });
    command.addArray({ "-f", "ogg", file.getFullPathName() });
    return vmtest::runCommand(command) == 0;
}

// iTunes freeform atoms, "----:com.apple.iTunes:" and the field's name.
bool mp4With(const juce::File& file, const Fields& fields)
{
    if (! encoded(file, vmtest::Encoding::aac))
        return false;
    TagLib::MP4::File mp4(file.getFullPathName().toRawUTF8(), false);
    if (! mp4.isValid())
        return false;
    // The name goes into the atom's key with its letter case unchanged, which lets a row mix upper
    // and lower case. setItem replaces, so a repeated key would keep its last value.
    for (const auto& [name, value] : fields)
        mp4.tag()->setItem("----:com.apple.iTunes:" + name, TagLib::StringList(TagLib::String(value, TagLib::String::UTF8)));
    return mp4.save();
}

// One row of the table. The member order is the order of the braces in fileCases(), and titled
// comes last with a default so that rows whose writer sets no title can leave it out; their title
// is then not checked.
struct FileCase
{
    const char* name;
    const char* fileName;
    std::function<bool(const juce::File&)> write;
    ReplayGain expected;
    bool titled = false; // written with the title "Song"
};

// The album peak lies above 1 on purpose of the expected value: it must come back as 1.012, not
// cut to full scale.
const Fields allFour = { { "REPLAYGAIN_TRACK_GAIN", "-6.50 dB" }, { "REPLAYGAIN_TRACK_PEAK", "0.988525" },
                         { "REPLAYGAIN_ALBUM_GAIN", "-7.25 dB" }, { "REPLAYGAIN_ALBUM_PEAK", "1.012" } };
const ReplayGain allFourRead = gains(-6.5f, 0.988525f, -7.25f, 1.012f);
// Besides the lower-case names, the values vary in form: an explicit plus sign, a decimal comma,
// and no space before the unit. "-1,5dB" must read as -1.5. The album peak is left out, hence the
// NAN below.
const Fields lowerCase = { { "replaygain_track_gain", "+3 dB" }, { "replaygain_album_gain", "-1,5dB" },
                           { "replaygain_track_peak", "0.5" } };
const ReplayGain lowerCaseRead = gains(3.0f, 0.5f, -1.5f, NAN);
// Both families at once, with different results, so the reading shows which one won. R128 values
// are 256ths of a decibel against a reference 5 dB lower than ReplayGain's: -2560 / 256 + 5 = -5
// dB for the track, -1280 / 256 + 5 = 0 dB for the album. FLAC and Ogg Vorbis rows expect -2 and
// -4 instead, from the ReplayGain fields.
const Fields both = { { "REPLAYGAIN_TRACK_GAIN", "-2.00 dB" }, { "R128_TRACK_GAIN", "-2560" },
                      { "REPLAYGAIN_ALBUM_GAIN", "-4.00 dB" }, { "R128_ALBUM_GAIN", "-1280" } };

std::vector<FileCase> fileCases()
{
    return {
        { "FlacAllFour", "song.flac",
          [](const juce::File& f) {
              return vmtest::writeFlacWithBlocks(f, { vmtest::flacCommentBlock(comments(allFour)) }, 44100, 2, 4410);
          },
          allFourRead, true },
        { "FlacLowerCaseNamesAndTheirForms", "song.flac",
          [](const juce::File& f) {
              return vmtest::writeFlacWithBlocks(f, { vmtest::flacCommentBlock(comments(lowerCase)) }, 44100, 2, 4410);
          },
          lowerCaseRead, true },
        { "FlacRepeatedAndJunkFields", "song.flac",
          [](const juce::File& f) {
              // The first of two equal names counts, so -1 and not -9. "loud" holds no number and
              // "nan" no usable one; both must end as NAN, without spoiling the track gain beside
              // them.
              return vmtest::writeFlacWithBlocks(
                  f,
                  { vmtest::flacCommentBlock(comments({ { "REPLAYGAIN_TRACK_GAIN", "-1 dB" },
                                                        { "REPLAYGAIN_TRACK_GAIN", "-9 dB" },
                                                        { "REPLAYGAIN_ALBUM_GAIN", "loud" },
                                                        { "REPLAYGAIN_TRACK_PEAK", "nan" } })) },
                  44100, 2, 4410);
          },
          gains(-1.0f, NAN, NAN, NAN), true },
        { "FlacPrefersReplayGainToR128", "song.flac",
          [](const juce::File& f) {
              return vmtest::writeFlacWithBlocks(f, { vmtest::flacCommentBlock(comments(both)) }, 44100, 2, 4410);
          },
          gains(-2.0f, NAN, -4.0f, NAN), true },
        { "FlacWithoutGains", "song.flac",
          [](const juce::File& f) { return vmtest::writeFlacWithBlocks(f, { vmtest::flacCommentBlock(comments({})) }, 44100, 2, 4410); },
          none, true },
        { "FlacOfTheLeadsWriter", "song.flac",
          [](const juce::File& f) {
              // The argument order differs from gains(): here the peak comes last, after the NAN.
              // The samples are two channels of 4410 frames at a constant 0.25, which matches the
              // peak.
              return vmtest::writeGainTaggedFlac(f, std::vector<float>(2 * 4410, 0.25f), 44100, "Album", -8.5f, NAN, 0.25f);
          },
          gains(-8.5f, 0.25f, NAN, NAN) },
        { "OggVorbisAllFour", "song.ogg",
          [](const juce::File& f) { return vmtest::writeOggVorbis(f, comments(allFour), 44100, 2, 4410); }, allFourRead, true },
        { "OggVorbisLowerCase", "song.ogg",
          [](const juce::File& f) { return vmtest::writeOggVorbis(f, comments(lowerCase), 44100, 2, 4410); }, lowerCaseRead, true },
        { "OggVorbisPrefersReplayGainToR128", "song.ogg",
          [](const juce::File& f) { return vmtest::writeOggVorbis(f, comments(both), 44100, 2, 4410); },
          gains(-2.0f, NAN, -4.0f, NAN), true },
        { "OggVorbisWithoutGains", "song.ogg",
          [](const juce::File& f) { return vmtest::writeOggVorbis(f, comments({}), 44100, 2, 4410); }, none, true },
        { "OpusR128", "song.opus",
          [](const juce::File& f) { return opusWith(f, { { "R128_TRACK_GAIN", "-2560" }, { "R128_ALBUM_GAIN", "-3456" } }); },
          gains(-5.0f, NAN, -8.5f, NAN) },
        { "OpusPrefersR128ToReplayGain", "song.opus", [](const juce::File& f) { return opusWith(f, both); },
          gains(-5.0f, NAN, 0.0f, NAN) },
        { "OpusReplayGainAlone", "song.opus", [](const juce::File& f) { return opusWith(f, allFour); }, allFourRead },
        { "OpusWithoutGains", "song.opus", [](const juce::File& f) { return opusWith(f, {}); }, none },
        { "OggFlacAllFour", "song.ogg", [](const juce::File& f) { return oggFlacWith(f, allFour); }, allFourRead },
        { "Mp3Id3v23Latin1Txxx", "song.mp3",
          [](const juce::File& f) {
              std::string frames;
              for (const auto& [name, value] : allFour)
                  frames += vmtest::id3RawFrame(3, "TXXX", txxx(0, name, value));
              frames += vmtest::id3RawFrame(3, "TIT2", std::string(1, '\0') + "Song");
              return mp3WithTag(f, vmtest::id3RawTag(3, 0, frames, 64));
          },
          allFourRead, true },
        { "Mp3Id3v24Utf8TxxxLowerCaseRepeated", "song.mp3",
          [](const juce::File& f) {
              // Two names that differ only in case count as the same field, and the first wins:
              // -3.1, not -9. The peak's decimal comma must read as 0.75. There is no title frame,
              // so the row leaves titled false.
              const std::string frames = vmtest::id3RawFrame(4, "TXXX", txxx(3, "replaygain_track_gain", "-3.10 dB"))
                                         + vmtest::id3RawFrame(4, "TXXX", txxx(3, "REPLAYGAIN_TRACK_GAIN", "-9 dB"))
                                         + vmtest::id3RawFrame(4, "TXXX", txxx(3, "replaygain_album_peak", "0,75"));
              return mp3WithTag(f, vmtest::id3RawTag(4, 0, frames));
          },
          gains(-3.1f, NAN, NAN, 0.75f) },
        { "Mp3Utf16Txxx", "song.mp3", [](const juce::File& f) { return mp3WithTxxxAndApe(f, lowerCase, {}); },
          lowerCaseRead },
        { "Mp3ApeItems", "song.mp3", [](const juce::File& f) { return mp3WithTxxxAndApe(f, {}, allFour); },
          allFourRead },
        { "Mp3Id3v2BeforeApe", "song.mp3",
          [](const juce::File& f) {
              // The tags are merged field by field: the track gain is in both and ID3v2's -1 wins
              // over -9, while the album gain, missing from ID3v2, is still taken from APE as -2.
              return mp3WithTxxxAndApe(f, { { "REPLAYGAIN_TRACK_GAIN", "-1 dB" } },
                                       { { "REPLAYGAIN_TRACK_GAIN", "-9 dB" }, { "REPLAYGAIN_ALBUM_GAIN", "-2 dB" } });
          },
          gains(-1.0f, NAN, -2.0f, NAN) },
        { "Mp3WithoutGains", "song.mp3",
          [](const juce::File& f) {
              // A tag is present but holds only a title, so this tells "no gain fields" apart from
              // "no tag at all".
              return mp3WithTag(f, vmtest::id3RawTag(3, 0, vmtest::id3RawFrame(3, "TIT2", std::string(1, '\0') + "Song")));
          },
          none, true },
        { "WavId3Chunk", "song.wav", [](const juce::File& f) { return wavWithTxxx(f, allFour); }, allFourRead },
        { "WavWithoutId3", "song.wav",
          [](const juce::File& f) { return vmtest::writeAudioFile(f, AudioKind::wav, 44100.0, 2, 4410); }, none },
        { "AiffId3Chunk", "song.aiff", [](const juce::File& f) { return aiffWithTxxx(f, lowerCase); }, lowerCaseRead },
        { "Mp4FreeformAtoms", "song.m4a", [](const juce::File& f) { return mp4With(f, {
              { "replaygain_track_gain", "-6.50 dB" }, { "replaygain_track_peak", "0.988525" },
              { "REPLAYGAIN_ALBUM_GAIN", "-7.25 dB" }, { "ReplayGain_Album_Peak", "1.012" } }); },
          allFourRead },
        { "Mp4WithoutGains", "song.m4a", [](const juce::File& f) { return mp4With(f, {}); }, none },
    };
}

// For failure messages only. std::to_string gives six decimals, so -6.5 shows as -6.500000, an
// absent value as nan, and a difference below a millionth may not show.
std::string describe(const ReplayGain& gain)
{
    return "track " + std::to_string(gain.trackGainDb) + " dB peak " + std::to_string(gain.trackPeak) + ", album "
           + std::to_string(gain.albumGainDb) + " dB peak " + std::to_string(gain.albumPeak);
}

// Each file is read as the program adds it (its headers, and an Ogg Vorbis stream's comments
// with them) and as with a reader that tells nothing from headers (the tag readers alone).
TEST(GainTags, ReadSongGivesTheGainsOfEveryKind)
{
    for (const auto& c : fileCases())
    {
        SCOPED_TRACE(c.name);
        // A new folder for each row, because many rows share a file name and the writers leave
        // siblings such as source.wav behind.
        vmtest::TempDir temp;
        const auto file = temp.file(c.fileName);
        ASSERT_TRUE(c.write(file));

        for (const bool headersTellLengths : { true, false })
        {
            SCOPED_TRACE(headersTellLengths ? "headers" : "reader");
            Playlist::Readers readers { createReaderForFile, headersTellLengths };
            // Fresh for each pass, so gains found in the first reading cannot make the second one
            // pass.
            Playlist::Song song;
            ASSERT_TRUE(Playlist::readSong(file.getFullPathName(), readers, song));
            // Many expected gains hold NAN, which a plain float comparison never finds equal to
            // itself. The check therefore relies on ReplayGain's own == taking two absent values
            // as equal.
            EXPECT_TRUE(song.gain == c.expected) << describe(song.gain) << "\nexpected " << describe(c.expected);
            // The texts beside the gains are still read.
            if (c.titled)
                EXPECT_EQ(song.row.title, "Song");
        }
    }
}
} // namespace
