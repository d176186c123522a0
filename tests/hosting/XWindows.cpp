#include "XWindows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace xwindows
{
namespace
{
class Connection
{
public:
    Connection()
        : display(XOpenDisplay(nullptr))
    {
    }

    ~Connection()
    {
        if (display != nullptr)
            XCloseDisplay(display);
    }

    Display* const display;
};

// One connection for the whole run: a bare virtual display forgets every name made on it when its last
// client goes.
Display* getDisplay()
{
    static Connection connection;
    return connection.display;
}

// Queries of windows that vanish meanwhile fail harmlessly.
int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

std::vector<Window> childrenOf(Display* display, Window window)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;

    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr)
    {
        result.assign(children, children + count);
        XFree(children);
    }

    return result;
}

void collectLeaves(Display* display, Window window, std::vector<unsigned long>& leaves)
{
    for (const auto child : childrenOf(display, window))
    {
        if (childrenOf(display, child).empty())
            leaves.push_back(child);
        else
            collectLeaves(display, child, leaves);
    }
}
} // namespace

juce::Rectangle<int> sizeOf(unsigned long window)
{
    auto* display = getDisplay();

    if (display == nullptr)
        return {};

    const auto previous = XSetErrorHandler(ignoreErrors);
    XWindowAttributes attributes{};
    const bool found = XGetWindowAttributes(display, window, &attributes) != 0;
    XSetErrorHandler(previous);
    return found ? juce::Rectangle<int>(attributes.width, attributes.height) : juce::Rectangle<int>();
}

std::vector<unsigned long> leavesBelow(unsigned long window)
{
    auto* display = getDisplay();
    std::vector<unsigned long> leaves;

    if (display != nullptr)
        collectLeaves(display, window, leaves);

    return leaves;
}

std::vector<unsigned long> windowsOfProcess(int pid)
{
    auto* display = getDisplay();
    std::vector<unsigned long> windows;

    if (display == nullptr)
        return windows;

    const auto previous = XSetErrorHandler(ignoreErrors);
    const auto pidAtom = XInternAtom(display, "_NET_WM_PID", True);

    if (pidAtom != None)
    {
        for (const auto window : childrenOf(display, DefaultRootWindow(display)))
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, remaining = 0;
            unsigned char* data = nullptr;

            if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                                   &remaining, &data) == Success &&
                data != nullptr)
            {
                XWindowAttributes attributes{};

                if (format == 32 && items == 1 && (int)*reinterpret_cast<unsigned long*>(data) == pid &&
                    XGetWindowAttributes(display, window, &attributes) != 0 &&
                    attributes.map_state == IsViewable)
                    windows.push_back(window);

                XFree(data);
            }
        }
    }

    XSetErrorHandler(previous);
    return windows;
}

void nameWindowManagerProtocols()
{
    auto* display = getDisplay();

    if (display == nullptr)
        return;

    for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS"})
        XInternAtom(display, name, False);

    XSync(display, False);
}

juce::Image capture(unsigned long window, juce::Rectangle<int> area)
{
    auto* display = getDisplay();

    if (display == nullptr || area.isEmpty())
        return {};

    const auto previous = XSetErrorHandler(ignoreErrors);
    auto* pixels = XGetImage(display, window, area.getX(), area.getY(), (unsigned int)area.getWidth(),
                             (unsigned int)area.getHeight(), AllPlanes, ZPixmap);
    XSetErrorHandler(previous);

    if (pixels == nullptr)
        return {};

    juce::Image image(juce::Image::RGB, area.getWidth(), area.getHeight(), false);

    for (int y = 0; y < area.getHeight(); ++y)
    {
        for (int x = 0; x < area.getWidth(); ++x)
        {
            const auto value = XGetPixel(pixels, x, y);
            image.setPixelAt(x, y,
                             juce::Colour((juce::uint8)((value & pixels->red_mask) >> 16),
                                          (juce::uint8)((value & pixels->green_mask) >> 8),
                                          (juce::uint8)(value & pixels->blue_mask)));
        }
    }

    XDestroyImage(pixels);
    return image;
}

juce::Rectangle<int> resize(unsigned long window, int width, int height)
{
    auto* display = getDisplay();

    if (display == nullptr)
        return {};

    // The server serves no one else until the new size is read back, so the window's owner cannot have
    // answered yet.
    XGrabServer(display);
    XResizeWindow(display, window, (unsigned int)width, (unsigned int)height);
    XWindowAttributes attributes{};
    const bool found = XGetWindowAttributes(display, window, &attributes) != 0;
    XUngrabServer(display);
    XSync(display, False);
    return found ? juce::Rectangle<int>(attributes.width, attributes.height) : juce::Rectangle<int>();
}

void askToClose(unsigned long window)
{
    auto* display = getDisplay();

    if (display == nullptr)
        return;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}
} // namespace xwindows
