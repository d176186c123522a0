#pragma once

#include <dlfcn.h>

// The framework installs X error handlers only in its own applications and leaves them to the host in a
// plug-in; without one, Xlib ends the process on the first harmless error, such as a window manager atom
// that a bare virtual display lacks. Ignores them, as hosts do, before a test opens a window.
inline void ignoreXErrorsAsAHostDoes()
{
    using Handler = int (*)(void*, void*);
    using SetHandler = Handler (*)(Handler);

    if (auto* x11 = dlopen("libX11.so.6", RTLD_LAZY))
        if (auto setHandler = reinterpret_cast<SetHandler>(dlsym(x11, "XSetErrorHandler")))
            setHandler([](void*, void*) { return 0; });
}
