#include "cover/AlbumCoverDisplay2.h"
#include "cover/CoverPicture.h"

#include <mutex>
#include <string>
#include <vector>

#if JUCE_LINUX
 #include <dlfcn.h>
 #include <link.h>
#endif

using namespace juce::gl;

namespace
{
// Mesa's driver holds some of its allocations only through its own globals. It is unloaded
// when the X display closes at exit, and those then count as leaks under the leak checker.
// Keeping it loaded to the end of the process costs nothing.
void keepGLDriverLoaded()
{
#if JUCE_LINUX
    static std::once_flag once;
    std::call_once(once, [] {
        std::vector<std::string> drivers;
        dl_iterate_phdr([](dl_phdr_info* info, size_t, void* found) {
            const std::string path = info->dlpi_name != nullptr ? info->dlpi_name : "";
            const auto name = path.substr(path.find_last_of('/') + 1);
            if (name.find("_dri.so") != std::string::npos || name.rfind("libgallium", 0) == 0)
                static_cast<std::vector<std::string>*>(found)->push_back(path);
            return 0;
        }, &drivers);
        // Outside the iteration, which holds the loader's lock.
        for (const auto& path : drivers)
            dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    });
#endif
}
}

AlbumCoverDisplay2::AlbumCoverDisplay2()
{
    openGLContext.setRenderer(this);
    // Nothing of ours is drawn by JUCE's painter: without it the render thread neither waits
    // for the message thread nor lays its own shader pass over our fixed-function square.
    openGLContext.setComponentPaintingEnabled(false);
    openGLContext.setContinuousRepainting(false);
    openGLContext.attachTo(*this);
}

AlbumCoverDisplay2::~AlbumCoverDisplay2()
{
    stopTimer();
    // Stops the render thread's use of this object before any member goes.
    openGLContext.detach();
}

juce::Image AlbumCoverDisplay2::getCoverImage() const
{
    const std::lock_guard<std::mutex> lock(sharedLock);
    return coverImage;
}

void AlbumCoverDisplay2::keepEmbeddedCoversIn(std::shared_ptr<const EmbeddedCoverCache> cache)
{
    embeddedCoverCache = std::move(cache);
}

void AlbumCoverDisplay2::loadCoverForSong(const juce::String& songPath)
{
    search.cancel();
    showCover(songPath.isEmpty() ? FoundCover() : findCover(songPath, embeddedCoverCache.get()));
}

void AlbumCoverDisplay2::findCoverForSong(const juce::String& songPath)
{
    if (songPath.isEmpty())
    {
        loadCoverForSong({});
        return;
    }
    // Until the answer, the picture shown stays (an album's songs share one) but the file is
    // not told as this song's.
    coverFile = juce::File();
    search.find(songPath, embeddedCoverCache, [this](FoundCover found) {
        showCover(std::move(found));
        repaint();
        if (onCoverFound != nullptr)
            onCoverFound();
    });
}

// Decoded before the swap, so the render thread never waits for the search.
void AlbumCoverDisplay2::showCover(FoundCover found)
{
    coverFile = found.file;
    const std::lock_guard<std::mutex> lock(sharedLock);
    std::swap(coverImage, found.image);
    imageChanged = coverImage.isValid();
}

//==== Animation ===============================================================

void AlbumCoverDisplay2::mouseUp(const juce::MouseEvent&)
{
    if (isTimerRunning())
        return;

    if (! expanding)
    {
        auto* parent = getParentComponent();
        if (parent == nullptr)
            return;
        smallX = getX();
        smallY = getY();
        smallSize = getHeight();
        largeSize = parent->getHeight();
        largeY = 0;
        largeX = (parent->getWidth() - parent->getHeight()) / 2;
        expanding = true;
    }
    else
    {
        // Down to where the layout puts the small square now: the window may have been
        // resized since growth began, and its old place may lie over other controls.
        if (! layoutPlace.isEmpty())
        {
            smallX = layoutPlace.getX();
            smallY = layoutPlace.getY();
            smallSize = layoutPlace.getHeight();
        }
        if (auto* parent = getParentComponent())
        {
            largeSize = parent->getHeight();
            largeY = 0;
            largeX = (parent->getWidth() - parent->getHeight()) / 2;
        }
        expanding = false;
    }
    startTimer(animationIntervalMs);
}

void AlbumCoverDisplay2::timerCallback()
{
    if (expanding)
    {
        progress += progressStep;
        if (progress >= 1.0f)
        {
            progress = 1.0f;
            stopTimer();
        }
    }
    else
    {
        progress -= progressStep;
        if (progress <= 0.0f)
        {
            progress = 0.0f;
            stopTimer();
        }
    }

    const float t = progress;
    const int side = (int) ((1.0f - t) * (float) smallSize + t * (float) largeSize);
    const int y = (int) ((1.0f - t) * (float) smallY + t * (float) largeY);
    const int x = (int) ((1.0f - t) * (float) smallX + t * (float) largeX);
    steppingAnimation = true;
    setBounds(x, y, side, side);
    steppingAnimation = false;

    {
        const std::lock_guard<std::mutex> lock(sharedLock);
        sizeChanged = true;
    }
    repaint();
}

void AlbumCoverDisplay2::moved()
{
    noteLayoutPlace();
}

void AlbumCoverDisplay2::resized()
{
    noteLayoutPlace();
    // Every resize, the layout's included, moves the projection with it.
    const std::lock_guard<std::mutex> lock(sharedLock);
    viewWidth = getWidth();
    viewHeight = getHeight();
    sizeChanged = true;
}

void AlbumCoverDisplay2::noteLayoutPlace()
{
    // Any place not set by an animation step is the layout's small square.
    if (! steppingAnimation)
        layoutPlace = getBounds();
}

//==== Rendering ================================================================

void AlbumCoverDisplay2::setViewAndProjection(int width, int height)
{
    const auto scale = openGLContext.getRenderingScale();
    glViewport(0, 0, juce::roundToInt(width * scale), juce::roundToInt(height * scale));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // y grows downwards, one unit per pixel.
    glOrtho(0.0, (double) width, (double) height, 0.0, -1.0, 1.0);
}

void AlbumCoverDisplay2::newOpenGLContextCreated()
{
    int width, height;
    {
        const std::lock_guard<std::mutex> lock(sharedLock);
        width = viewWidth;
        height = viewHeight;
        sizeChanged = false;
        // The old texture went with the old context.
        imageChanged = coverImage.isValid();
    }

    setViewAndProjection(width, height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
    glShadeModel(GL_SMOOTH);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glEnable(GL_TEXTURE_2D);

    GLuint name = 0;
    glGenTextures(1, &name);
    textureId = name;
    keepGLDriverLoaded();
    ++contextCount;
}

void AlbumCoverDisplay2::openGLContextClosing()
{
    textureId = 0;
}

void AlbumCoverDisplay2::uploadCover(const juce::Image& cover)
{
    auto pixels = makeCoverTexturePixels(cover, textureSide);
    {
        const juce::Image::BitmapData data(pixels, 0, 0, textureSide, textureSide);
        if (data.data != nullptr && data.pixelStride == 3)
        {
            glBindTexture(GL_TEXTURE_2D, textureId);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glPixelStorei(GL_UNPACK_ROW_LENGTH, data.lineStride / data.pixelStride);
            // Only our own upload's error may decide about the filters.
            while (glGetError() != GL_NO_ERROR) {}
            glTexImage2D(GL_TEXTURE_2D, 0, 4, textureSide, textureSide, 0, GL_BGR, GL_UNSIGNED_BYTE,
                         data.data);
            if (glGetError() == GL_NO_ERROR)
            {
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            }
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glBindTexture(GL_TEXTURE_2D, 0);
            ++uploadCount;
        }
    }
}

void AlbumCoverDisplay2::drawSquare(bool textured, int width, int height)
{
    const auto w = (float) width, h = (float) height;
    glBegin(GL_QUADS);
    if (textured) glTexCoord2f(0.0f, 0.0f);
    glVertex2f(1.0f, 1.0f);
    if (textured) glTexCoord2f(1.0f, 0.0f);
    glVertex2f(w - 1.0f, 1.0f);
    if (textured) glTexCoord2f(1.0f, 1.0f);
    glVertex2f(w - 1.0f, h - 1.0f);
    if (textured) glTexCoord2f(0.0f, 1.0f);
    glVertex2f(1.0f, h - 1.0f);
    glEnd();
}

void AlbumCoverDisplay2::renderOpenGL()
{
    juce::Image toUpload;
    bool hasCover, resize;
    int width, height;
    {
        const std::lock_guard<std::mutex> lock(sharedLock);
        if (imageChanged)
            toUpload = coverImage; // shares the pixels; scaling happens outside the lock
        imageChanged = false;
        hasCover = coverImage.isValid();
        resize = sizeChanged;
        sizeChanged = false;
        width = viewWidth;
        height = viewHeight;
    }

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    if (toUpload.isValid())
        uploadCover(toUpload);

    if (resize)
        setViewAndProjection(width, height);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    if (hasCover)
    {
        glBindTexture(GL_TEXTURE_2D, textureId);
        drawSquare(true, width, height);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    else
    {
        glColor3f(1.0f, 1.0f, 1.0f);
        drawSquare(false, width, height);
    }
    ++frameCount;
}
