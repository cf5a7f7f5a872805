// A device library loaded through dlopen and bound by its ordinal table,
// as Nomi binds it: the tests of the staged libraries call the exports
// through at<F>(ordinal). Header-only.
#pragma once

#include <dlfcn.h>

namespace nomitest {

template <int Count>
struct ExportTable {
    void* handle = nullptr; // null when the library could not be loaded (dlerror() says why)
    void* symbols[Count] = {};

    // Loads `path` and looks up the Count exports named in `names`, in ordinal order.
    void open(const char* path, const char* const (&names)[Count])
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return;
        for (int i = 0; i < Count; ++i)
            symbols[i] = dlsym(handle, names[i]);
    }
    // The export of that ordinal (1-based), as the given function type.
    template <typename F>
    F* at(int ordinal) const
    {
        return reinterpret_cast<F*>(symbols[ordinal - 1]);
    }
};

} // namespace nomitest
