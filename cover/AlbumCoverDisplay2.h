#pragma once

#include "cover/CoverSearch.h"

#include <juce_opengl/juce_opengl.h>

#include <atomic>
#include <memory>
#include <mutex>

class EmbeddedCoverCache;

// The cover picture of the song being played, drawn with OpenGL as one textured square
// inside a one-pixel grey border (a white square when there is no picture). A click
// grows it, in twenty 30 ms steps, to a square as high as the parent; another click
// shrinks it back.
//
// JUCE renders on a thread of its own. The message thread owns the animation; the render
// thread owns the texture and the GL state. What both need (the cover, its upload flag,
// the size and its flag) sits behind sharedLock, which the render thread holds only long
// enough to take a copy.
class AlbumCoverDisplay2 : public juce::Component,
                           public juce::OpenGLRenderer,
                           public juce::Timer
{
public:
    AlbumCoverDisplay2();
    ~AlbumCoverDisplay2() override;

    // Drops the current cover and looks for the one next to songPath, then for the one
    // inside the song; an empty path leaves no cover. Message thread. The caller repaints.
    void loadCoverForSong(const juce::String& songPath);
    // The same search on a thread of its own: the cover found replaces the one shown when it
    // arrives (unless another search or load came after), repaints and calls onCoverFound.
    void findCoverForSong(const juce::String& songPath);
    std::function<void()> onCoverFound;
    // From now on a cover found inside a song is also kept as a file there, for
    // getCoverFile(). Without a cache (the default) such a cover has no file.
    void keepEmbeddedCoversIn(std::shared_ptr<const EmbeddedCoverCache> cache);

    void mouseUp(const juce::MouseEvent& event) override;
    void moved() override;
    void resized() override;
    void timerCallback() override;

    // Render thread.
    void newOpenGLContextCreated() override;
    void renderOpenGL() override;
    void openGLContextClosing() override;

    // The decoded cover as it was stored (a null image when there is none).
    juce::Image getCoverImage() const;
    // The picture file the cover came from, or the cache's copy of a picture inside the song;
    // none when there is no cover, or no cache for one inside the song.
    const juce::File& getCoverFile() const { return coverFile; }

    // Counters for the tests: textures uploaded, frames drawn, contexts set up.
    int getUploadCount() const { return uploadCount.load(); }
    int getFrameCount() const { return frameCount.load(); }
    int getContextCount() const { return contextCount.load(); }

    static constexpr int animationIntervalMs = 30;
    static constexpr float progressStep = 0.05f;
    static constexpr int textureSide = 512;

    //==== Animation state (message thread) ===================================
    bool expanding = false;    // growing, or large
    float progress = 0.0f;     // 0 small .. 1 large; exactly 0 or 1 while the timer is stopped
    int smallX = 0, smallY = 0, smallSize = 0;   // fixed at each start of growth, and at each
                                                 // start of shrinking from the layout's place
    int largeX = 0, largeY = 0, largeSize = 0;   // measured again when shrinking begins

private:
    void showCover(FoundCover found);
    void noteLayoutPlace();
    void setViewAndProjection(int width, int height);
    void uploadCover(const juce::Image& cover);
    void drawSquare(bool textured, int width, int height);

    juce::OpenGLContext openGLContext;

    // Where the parent's layout last put the square (message thread).
    juce::Rectangle<int> layoutPlace;
    juce::File coverFile;
    std::shared_ptr<const EmbeddedCoverCache> embeddedCoverCache;
    bool steppingAnimation = false;

    // Shared with the render thread.
    mutable std::mutex sharedLock;
    juce::Image coverImage;        // decoded pixels are never written after loading
    bool imageChanged = false;     // true only while coverImage is valid
    bool sizeChanged = false;
    int viewWidth = 0, viewHeight = 0;

    // Render thread only (and the message thread once rendering has stopped).
    juce::uint32 textureId = 0;

    std::atomic<int> uploadCount { 0 };
    std::atomic<int> frameCount { 0 };
    std::atomic<int> contextCount { 0 };

    // Last, so that it goes first: no answer arrives once the rest is gone.
    CoverSearch search;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AlbumCoverDisplay2)
};
