#pragma once
// Blinking figures blended by the X server. A frame of a fade is the pixels under the figure,
// the figure at its alpha and the pixels over it; the renderer keeps those three pictures from
// the fade's first frame (rt::KeptFade). Sent to the server once, as pictures of the RENDER
// extension, each later frame is three compositing requests of a few dozen bytes instead of
// the frame's pixels through the socket, 14 to 20 times a second while a row blinks.
#include <QRect>
#include <cstdint>
#include <memory>
#include <vector>

namespace lark::rt {
struct KeptFade;
}

namespace lark::qt {

class ServerFades {
  public:
    // Null when the application is not on X11, the server has no RENDER extension, or its
    // formats are not the ones the pictures are made in (32-bit pixels, least significant byte
    // first).
    static std::unique_ptr<ServerFades> open();
    ~ServerFades();
    ServerFades(const ServerFades&) = delete;
    ServerFades& operator=(const ServerFades&) = delete;

    struct Frame {
        std::uint64_t version = 0;
        QRect pixels;
        std::uint8_t opacity = 0;
    };
    // Shows each fade at its opacity in window (an X window id), from pictures sent before.
    // False, with nothing sent, when any one's pictures are not in the server.
    bool show(unsigned window, const std::vector<Frame>& frames);
    // Sends a fade's pictures unless the server has them in this version; an older version of
    // the same object's is dropped.
    void keep(unsigned window, const rt::KeptFade& fade);

  private:
    bool has(std::uint64_t version) const;
    struct Impl;
    explicit ServerFades(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace lark::qt
