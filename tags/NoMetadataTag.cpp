#include "tags/NoMetadataTag.h"

NoMetadataTag::NoMetadataTag(const std::string& path)
{
    const std::string name = fileNameFromPath(path);

    // Nothing is trimmed: "01 - Intro.wav" keeps the blanks around the dash.
    const auto dash = name.find('-');
    setTrack(name.substr(0, dash));

    const std::string rest = dash == std::string::npos ? name : name.substr(dash + 1);
    setTitle(rest.substr(0, rest.rfind('.')));

    setArtist(noArtist);
}
