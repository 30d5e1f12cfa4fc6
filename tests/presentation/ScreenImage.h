// ScreenImage — a screenshot in memory: its size and the colour of each pixel, taken by a
// screenshot program (X11's import, Wayland's grim) into a PNG file of its own.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TempFolder.h"

namespace ondrel::testing {

struct Rgb {
  int r = -1, g = -1, b = -1;
};

class ScreenImage {
 public:
  // Runs `command(path)` (no shell; `envp` null: this process's environment) and reads the PNG it
  // wrote at `path`; invalid when it wrote none.
  static ScreenImage Capture(
      std::function<std::vector<std::string>(std::string const&)> const& command,
      gchar** envp = nullptr) {
    TempFolder const folder;
    std::string const path = folder.at("screen.png");
    std::vector<std::string> const args = command(path);
    std::vector<char*> argv;
    for (std::string const& arg : args) {
      argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr,
                 nullptr, nullptr, nullptr);
    return ScreenImage(gdk_pixbuf_new_from_file(path.c_str(), nullptr));
  }

  ScreenImage(ScreenImage&& other) noexcept : mPixbuf(std::exchange(other.mPixbuf, nullptr)) {}
  ScreenImage& operator=(ScreenImage&& other) noexcept {
    std::swap(mPixbuf, other.mPixbuf);
    return *this;
  }
  ScreenImage(ScreenImage const&) = delete;
  ScreenImage& operator=(ScreenImage const&) = delete;
  ~ScreenImage() {
    if (mPixbuf != nullptr) {
      g_object_unref(mPixbuf);
    }
  }

  bool valid() const { return mPixbuf != nullptr; }
  int width() const { return mPixbuf != nullptr ? gdk_pixbuf_get_width(mPixbuf) : 0; }
  int height() const { return mPixbuf != nullptr ? gdk_pixbuf_get_height(mPixbuf) : 0; }
  // The colour at (x, y); all -1 outside the image.
  Rgb at(double x, double y) const {
    int const ix = static_cast<int>(x);
    int const iy = static_cast<int>(y);
    if (mPixbuf == nullptr || ix < 0 || iy < 0 || ix >= width() || iy >= height()) {
      return {};
    }
    guchar const* p = gdk_pixbuf_get_pixels(mPixbuf) + iy * gdk_pixbuf_get_rowstride(mPixbuf) +
                      ix * gdk_pixbuf_get_n_channels(mPixbuf);
    return Rgb{p[0], p[1], p[2]};
  }
  // Saves the rectangle (x, y, width, height) of the image as a PNG.
  void save(int x, int y, int width, int height, std::string const& path) const {
    if (mPixbuf == nullptr) {
      return;
    }
    GdkPixbuf* crop = gdk_pixbuf_new_subpixbuf(mPixbuf, x, y, width, height);
    gdk_pixbuf_save(crop, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(crop);
  }

 private:
  explicit ScreenImage(GdkPixbuf* pixbuf) : mPixbuf(pixbuf) {}

  GdkPixbuf* mPixbuf = nullptr;
};

}  // namespace ondrel::testing
