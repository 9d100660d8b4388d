#include "audio/LibavLibrary.h"

#include <dlfcn.h>

namespace decoder
{
namespace
{
#define VM_STRINGIFY2(x) #x
#define VM_STRINGIFY(x) VM_STRINGIFY2(x)

// The same major versions as the headers compiled against: their structures are laid out so.
constexpr const char* libraryNames[] = { "libavutil.so." VM_STRINGIFY(LIBAVUTIL_VERSION_MAJOR),
                                         "libavcodec.so." VM_STRINGIFY(LIBAVCODEC_VERSION_MAJOR),
                                         "libavformat.so." VM_STRINGIFY(LIBAVFORMAT_VERSION_MAJOR) };

LibavLibrary* load()
{
    static LibavLibrary library;
    void* handles[3] = {};
    const auto fail = [&handles]() -> LibavLibrary* {
        for (auto* handle : handles)
            if (handle != nullptr)
                dlclose(handle);
        return nullptr;
    };
    for (int i = 0; i < 3; ++i)
        if ((handles[i] = dlopen(libraryNames[i], RTLD_NOW | RTLD_LOCAL)) == nullptr)
            return fail();

    // Once loaded the handles stay open for the life of the process: the pointers point into them.
    const auto find = [&handles](const char* name) -> void* {
        for (auto* handle : handles)
            if (void* symbol = dlsym(handle, name))
                return symbol;
        return nullptr;
    };
#define VM_LIBAV_FIND(name)                                                  \
    library.name = reinterpret_cast<decltype(library.name)>(find(#name));   \
    if (library.name == nullptr)                                             \
        return fail();
    VM_LIBAV_FUNCTIONS(VM_LIBAV_FIND)
#undef VM_LIBAV_FIND

    library.av_log_set_level(AV_LOG_QUIET);
    return &library;
}
}

const LibavLibrary* loadLibav()
{
    static const LibavLibrary* const library = load();
    return library;
}
}
