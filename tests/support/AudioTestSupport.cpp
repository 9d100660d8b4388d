/*
 * Decodes an MPEG file block by block into 16-bit samples, then opens it again and scans it for
 * its length. The two results are independent: ok tells whether the decode reached the end, and
 * scannedLength stays -1 unless the scan worked.
 */
#include "AudioTestSupport.h"

#include <mpg123.h>

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

namespace vmtest
{
RawMpegDecode decodeWithMpg123(const juce::File& file, bool gapless)
{
    RawMpegDecode result;
    int error = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &error);
    if (mh == nullptr)
        return result;
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | (gapless ? MPG123_GAPLESS : 0), 0);
    // All output formats are cleared and only 16-bit ones allowed again, which is what lets the
    // loop below read the block as int16_t.
    mpg123_format_none(mh);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    int encoding = 0;
    if (mpg123_open(mh, file.getFullPathName().toRawUTF8()) == MPG123_OK
        && mpg123_getformat(mh, &result.sampleRate, &result.channels, &encoding) == MPG123_OK)
    {
        std::vector<unsigned char> block(65536);
        for (;;)
        {
            size_t done = 0;
            const int rc = mpg123_read(mh, block.data(), block.size(), &done);
            const auto* s = reinterpret_cast<const int16_t*>(block.data());
            // done is in bytes: 4608 of them are 2304 samples. They are kept before rc is looked
            // at, as the last read may carry data too.
            result.samples.insert(result.samples.end(), s, s + done / 2);
            if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT)
            {
                result.ok = rc == MPG123_DONE;
                break;
            }
        }
    }
    // A scan on a handle of its own: seeking back after it would change how the decode rounds.
    mpg123_close(mh);
    if (mpg123_open(mh, file.getFullPathName().toRawUTF8()) == MPG123_OK && mpg123_scan(mh) == MPG123_OK)
        result.scannedLength = (juce::int64) mpg123_length(mh);
    mpg123_close(mh);
    mpg123_delete(mh);
    return result;
}
}
