// Scales the program's logo to one square icon of the desktop's icon theme.
// Usage: make_icon <logo.png> <size in pixels> <icon.png>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_icon <logo.png> <size> <icon.png>\n");
        return 2;
    }
    const int size = std::atoi(argv[2]);
    if (size <= 0) {
        std::fprintf(stderr, "make_icon: %s is no size\n", argv[2]);
        return 2;
    }
    GError* error = nullptr;
    GdkPixbuf* logo = gdk_pixbuf_new_from_file(argv[1], &error);
    if (logo == nullptr) {
        std::fprintf(stderr, "make_icon: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    GdkPixbuf* icon = gdk_pixbuf_scale_simple(logo, size, size, GDK_INTERP_HYPER);
    const gboolean saved = gdk_pixbuf_save(icon, argv[3], "png", &error, nullptr);
    g_object_unref(icon);
    g_object_unref(logo);
    if (!saved) {
        std::fprintf(stderr, "make_icon: %s\n", error->message);
        g_error_free(error);
        return 1;
    }
    return 0;
}
