// xcolours WINDOW: how many colours the screen shows inside an X window (its
// client area, as composed on the root window). A window whose text is drawn
// shows dozens (anti-aliased letters); one left undrawn, one or two.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: xcolours WINDOW\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xcolours: no X display\n");
        return 1;
    }
    const Window window = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
    const Window root = DefaultRootWindow(display);
    XWindowAttributes w, r;
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(display, window, &w) || !XGetWindowAttributes(display, root, &r) ||
        !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child)) {
        std::fprintf(stderr, "xcolours: no window %s\n", argv[1]);
        return 1;
    }
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(r.width, x + w.width), y1 = std::min(r.height, y + w.height);
    std::set<unsigned long> seen;
    if (x1 > x0 && y1 > y0) {
        // From the root window: what is on the screen, whatever the window's own depth.
        XImage* image = XGetImage(display, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
        if (image) {
            for (int j = 0; j < image->height; ++j)
                for (int i = 0; i < image->width; ++i) seen.insert(XGetPixel(image, i, j));
            XDestroyImage(image);
        }
    }
    std::printf("%zu\n", seen.size());
    XCloseDisplay(display);
    return 0;
}
