// What the screen shows inside an X window (its client area, as composed on the
// root window, whatever the window's own depth):
//   xlook colours WINDOW   how many colours: a window whose text is drawn shows
//                          dozens (anti-aliased letters), one left undrawn one or two;
//   xlook png WINDOW FILE  the area saved as a PNG picture;
//   xlook light FILE       the percentage of a picture's pixels that are light
//                          (more than half the full brightness).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

XImage* grab(Display* display, Window window) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes w, r;
    int x = 0, y = 0;
    Window child = 0;
    if (!XGetWindowAttributes(display, window, &w) || !XGetWindowAttributes(display, root, &r) ||
        !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return nullptr;
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(r.width, x + w.width), y1 = std::min(r.height, y + w.height);
    if (x1 <= x0 || y1 <= y0) return nullptr;
    return XGetImage(display, root, x0, y0, x1 - x0, y1 - y0, AllPlanes, ZPixmap);
}

bool save_png(XImage* image, const char* file) {
    GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, image->width, image->height);
    guchar* px = gdk_pixbuf_get_pixels(pb);
    const int stride = gdk_pixbuf_get_rowstride(pb);
    for (int j = 0; j < image->height; ++j)
        for (int i = 0; i < image->width; ++i) {
            const unsigned long p = XGetPixel(image, i, j);
            guchar* o = px + j * stride + i * 3;
            o[0] = (p & image->red_mask) >> __builtin_ctzl(image->red_mask);
            o[1] = (p & image->green_mask) >> __builtin_ctzl(image->green_mask);
            o[2] = (p & image->blue_mask) >> __builtin_ctzl(image->blue_mask);
        }
    const bool ok = gdk_pixbuf_save(pb, file, "png", nullptr, "compression", "9", nullptr);
    g_object_unref(pb);
    return ok;
}

// A theme of light text on a dark ground leaves few light pixels, unless a
// control paints its own ground.
int light_percent(const char* file) {
    GError* err = nullptr;
    GdkPixbuf* pb = gdk_pixbuf_new_from_file(file, &err);
    if (!pb) {
        std::fprintf(stderr, "xlook: %s: %s\n", file, err ? err->message : "unreadable");
        g_clear_error(&err);
        return -1;
    }
    const int w = gdk_pixbuf_get_width(pb), h = gdk_pixbuf_get_height(pb);
    const int n = gdk_pixbuf_get_n_channels(pb), stride = gdk_pixbuf_get_rowstride(pb);
    const guchar* px = gdk_pixbuf_get_pixels(pb);
    long long light = 0;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const guchar* p = px + j * stride + i * n;
            if (299 * p[0] + 587 * p[1] + 114 * p[2] > 1000 * 128) ++light;
        }
    g_object_unref(pb);
    return w && h ? static_cast<int>(light * 100 / (static_cast<long long>(w) * h)) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "light") == 0) {
        const int percent = light_percent(argv[2]);
        if (percent < 0) return 1;
        std::printf("%d\n", percent);
        return 0;
    }
    const bool colours = argc == 3 && std::strcmp(argv[1], "colours") == 0;
    const bool png = argc == 4 && std::strcmp(argv[1], "png") == 0;
    if (!colours && !png) {
        std::fprintf(stderr, "usage: xlook colours WINDOW | xlook png WINDOW FILE | xlook light FILE\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xlook: no X display\n");
        return 1;
    }
    XImage* image = grab(display, static_cast<Window>(std::strtoul(argv[2], nullptr, 0)));
    int rc = 0;
    if (!image) {
        std::fprintf(stderr, "xlook: window %s is not on the screen\n", argv[2]);
        rc = 1;
    } else if (colours) {
        std::set<unsigned long> seen;
        for (int j = 0; j < image->height; ++j)
            for (int i = 0; i < image->width; ++i) seen.insert(XGetPixel(image, i, j));
        std::printf("%zu\n", seen.size());
    } else if (image->red_mask == 0 || !save_png(image, argv[3])) {
        std::fprintf(stderr, "xlook: could not save %s\n", argv[3]);
        rc = 1;
    }
    if (image) XDestroyImage(image);
    XCloseDisplay(display);
    return rc;
}
