/*
 * Blends fades inside the X server, over Qt's own xcb connection. open() checks once that the
 * server takes QImage's pixels as they lie in memory, and notes the formats later calls need.
 * keep() uploads a fade's pictures under its version, and show() composites them onto the window,
 * so a version can be shown only after it was kept. Both go through Impl, which owns the
 * server-side pictures, remembers the window last drawn into and dates each entry with a counter
 * for eviction.
 */
#include "runtime/qt/server_fades.h"

#include <xcb/render.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>
#include <QImage>
#include <algorithm>
#include <array>
#include <cstdlib>

#include "runtime/render.h"

namespace lark::qt {
namespace {

// A page blinks a few figures at a time, each with one version of its pictures in the
// server; beyond this many the least recently shown go.
constexpr std::size_t kMaxKept = 16;

// The layout of Format_ARGB32_Premultiplied, alpha in bits 24 to 31 down to blue in bits 0 to 7,
// so upload() can send an image's bytes without converting them.
bool isArgb32(const xcb_render_pictforminfo_t& f) {
    const xcb_render_directformat_t& d = f.direct;
    return f.type == XCB_RENDER_PICT_TYPE_DIRECT && f.depth == 32 && d.alpha_shift == 24 &&
           d.alpha_mask == 0xff && d.red_shift == 16 && d.red_mask == 0xff && d.green_shift == 8 &&
           d.green_mask == 0xff && d.blue_shift == 0 && d.blue_mask == 0xff;
}

template <typename T>
struct Freed {
    void operator()(T* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, Freed<T>>;

}  // namespace

// Owns the pictures and the graphics context; the connection is Qt's and must still be open when
// this is destroyed.
struct ServerFades::Impl {
    struct Kept {
        std::uint64_t version = 0;
        const void* identity = nullptr;
        QSize size;
        // None where the fade has no such picture (nothing of the object, nothing over it).
        xcb_render_picture_t under = XCB_NONE, itself = XCB_NONE, over = XCB_NONE;
        std::uint64_t used = 0;
    };

    xcb_connection_t* c = nullptr;
    xcb_render_pictformat_t argb = XCB_NONE;
    // A window's picture must be made in the format of the window's own visual, which need not be
    // argb.
    std::vector<std::pair<xcb_visualid_t, xcb_render_pictformat_t>> visualFormats;
    // Pixel bytes one request may carry. The server gives its limit in units of four bytes: 65535
    // units leave 65535 * 4 - 64 = 262076.
    std::size_t maxRequestBytes = 0;
    xcb_gcontext_t gc = XCB_NONE;                     // for drawables of 32 bits
    std::array<xcb_render_picture_t, 256> weights{};  // solid alpha, made when first needed
    xcb_window_t window = XCB_NONE;
    xcb_render_picture_t windowPicture = XCB_NONE;
    std::vector<Kept> kept;
    std::uint64_t clock = 0;

    ~Impl() {
        for (const Kept& k : kept) release(k);
        for (xcb_render_picture_t w : weights)
            if (w != XCB_NONE) xcb_render_free_picture(c, w);
        if (windowPicture != XCB_NONE) xcb_render_free_picture(c, windowPicture);
        if (gc != XCB_NONE) xcb_free_gc(c, gc);
        xcb_flush(c);
    }

    void release(const Kept& k) const {
        for (xcb_render_picture_t p : {k.under, k.itself, k.over})
            if (p != XCB_NONE) xcb_render_free_picture(c, p);
    }

    std::vector<Kept>::iterator find(std::uint64_t version) {
        return std::find_if(kept.begin(), kept.end(),
                            [&](const Kept& k) { return k.version == version; });
    }

    // The picture drawn into window, made again when the canvas has a new native window. A
    // window it cannot be made for is asked about once.
    bool target(xcb_window_t w) {
        if (w == window) return windowPicture != XCB_NONE;
        if (windowPicture != XCB_NONE) {
            // The old window may be gone with its picture; the error is not Qt's to report.
            xcb_discard_reply(c, xcb_render_free_picture_checked(c, windowPicture).sequence);
            windowPicture = XCB_NONE;
        }
        // Noted before the checks below, so that a failure is remembered too and later calls skip
        // the blocking round trip.
        window = w;
        Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        if (!attributes) return false;
        const auto format =
            std::find_if(visualFormats.begin(), visualFormats.end(),
                         [&](const auto& vf) { return vf.first == attributes->visual; });
        if (format == visualFormats.end()) return false;
        windowPicture = xcb_generate_id(c);
        xcb_render_create_picture(c, windowPicture, w, format->second, 0, nullptr);
        return true;
    }

    // Made once per opacity and used as a mask, where only alpha counts. Times 257 stretches 8
    // bits to 16 exactly: 255 becomes 65535 and 128 becomes 32896.
    xcb_render_picture_t weight(std::uint8_t opacity) {
        xcb_render_picture_t& w = weights[opacity];
        if (w == XCB_NONE) {
            w = xcb_generate_id(c);
            const xcb_render_color_t colour{0, 0, 0, static_cast<std::uint16_t>(opacity * 257)};
            xcb_render_create_solid_fill(c, w, colour);
        }
        return w;
    }

    // A picture of image's pixels in the server, sent in as few requests as the server takes.
    xcb_render_picture_t upload(xcb_drawable_t screenOf, const QImage& image) {
        const int w = image.width(), h = image.height();
        const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
        // Rows must lie without padding, because several go in one request, and a single row must
        // fit in it. A null image has no valid format and stops here, before the division by
        // rowBytes.
        if (image.format() != QImage::Format_ARGB32_Premultiplied ||
            static_cast<std::size_t>(image.bytesPerLine()) != rowBytes ||
            rowBytes > maxRequestBytes)
            return XCB_NONE;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, 32, pixmap, screenOf, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(h));
        // A graphics context serves any drawable of the same depth and root, so the first pixmap's
        // is reused after that pixmap is freed.
        if (gc == XCB_NONE) {
            gc = xcb_generate_id(c);
            xcb_create_gc(c, gc, pixmap, 0, nullptr);
        }
        // With 262076 bytes to a request, an image 500 wide has rows of 2000 bytes and goes 131
        // rows at a time: 300 rows are sent as 131, 131 and 38.
        const int rowsAtOnce = static_cast<int>(maxRequestBytes / rowBytes);
        for (int y = 0; y < h; y += rowsAtOnce) {
            const int rows = std::min(rowsAtOnce, h - y);
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, gc, static_cast<std::uint16_t>(w),
                          static_cast<std::uint16_t>(rows), 0, static_cast<std::int16_t>(y), 0, 32,
                          static_cast<std::uint32_t>(rowBytes * static_cast<std::size_t>(rows)),
                          image.constScanLine(y));
        }
        const xcb_render_picture_t picture = xcb_generate_id(c);
        xcb_render_create_picture(c, picture, pixmap, argb, 0, nullptr);
        // The picture holds the pixmap's pixels; its name is not needed again.
        xcb_free_pixmap(c, pixmap);
        return picture;
    }
};

ServerFades::ServerFades(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ServerFades::~ServerFades() = default;

std::unique_ptr<ServerFades> ServerFades::open() {
    // QImage stores a pixel as a number in the machine's byte order, so both ends must be
    // little-endian for the bytes to be sent as they are.
    if (Q_BYTE_ORDER != Q_LITTLE_ENDIAN) return nullptr;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* c = x11 ? x11->connection() : nullptr;
    if (!c) return nullptr;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_render_id);
    if (!ext || !ext->present) return nullptr;
    // Solid fills, the alpha of a frame, came with version 0.10.
    Reply<xcb_render_query_version_reply_t> version(
        xcb_render_query_version_reply(c, xcb_render_query_version(c, 0, 11), nullptr));
    if (!version || version->major_version != 0 || version->minor_version < 10) return nullptr;

    const xcb_setup_t* setup = xcb_get_setup(c);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return nullptr;
    // upload() counts four bytes a pixel with no padding between rows, which holds only if the
    // server wants depth 32 laid out so.
    bool packed = false;
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == 32)
            packed = it.data->bits_per_pixel == 32 && it.data->scanline_pad == 32;
    if (!packed) return nullptr;

    Reply<xcb_render_query_pict_formats_reply_t> formats(
        xcb_render_query_pict_formats_reply(c, xcb_render_query_pict_formats(c), nullptr));
    if (!formats) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->c = c;
    for (auto it = xcb_render_query_pict_formats_formats_iterator(formats.get()); it.rem;
         xcb_render_pictforminfo_next(&it))
        if (isArgb32(*it.data)) impl->argb = it.data->id;
    for (auto s = xcb_render_query_pict_formats_screens_iterator(formats.get()); s.rem;
         xcb_render_pictscreen_next(&s))
        for (auto d = xcb_render_pictscreen_depths_iterator(s.data); d.rem;
             xcb_render_pictdepth_next(&d))
            for (auto v = xcb_render_pictdepth_visuals_iterator(d.data); v.rem;
                 xcb_render_pictvisual_next(&v))
                impl->visualFormats.emplace_back(v.data->visual, v.data->format);
    if (impl->argb == XCB_NONE) return nullptr;
    // Room for a put-image request's own fields.
    impl->maxRequestBytes = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 64;
    return std::unique_ptr<ServerFades>(new ServerFades(std::move(impl)));
}

bool ServerFades::has(std::uint64_t version) const {
    return std::any_of(impl_->kept.begin(), impl_->kept.end(),
                       [&](const Impl::Kept& k) { return k.version == version; });
}

bool ServerFades::show(unsigned window, const std::vector<Frame>& frames) {
    Impl& s = *impl_;
    // Every entry is looked up before any drawing, so a missing one cannot leave the window half
    // updated. The pointers hold because kept gains and loses nothing until the drawing is done.
    std::vector<Impl::Kept*> pictures;
    for (const Frame& f : frames) {
        const auto k = s.find(f.version);
        if (k == s.kept.end() || k->size != f.pixels.size()) return false;
        pictures.push_back(&*k);
    }
    if (!s.target(window)) return false;
    const std::uint64_t now = ++s.clock;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const Frame& f = frames[i];
        Impl::Kept& k = *pictures[i];
        const auto x = static_cast<std::int16_t>(f.pixels.x());
        const auto y = static_cast<std::int16_t>(f.pixels.y());
        const auto w = static_cast<std::uint16_t>(f.pixels.width());
        const auto h = static_cast<std::uint16_t>(f.pixels.height());
        auto draw = [&](std::uint8_t op, xcb_render_picture_t src, xcb_render_picture_t mask) {
            xcb_render_composite(s.c, op, src, mask, s.windowPicture, 0, 0, 0, 0, x, y, w, h);
        };
        // Replaces what the last frame left there; blending over it would let the figure pile up
        // from frame to frame. keep() stores no entry without this picture.
        draw(XCB_RENDER_PICT_OP_SRC, k.under, XCB_NONE);
        // The mask scales the figure's own alpha: at opacity 128 about half of it is blended. At
        // 255 no mask is needed, and at 0 the figure is left out.
        if (k.itself != XCB_NONE && f.opacity > 0)
            draw(XCB_RENDER_PICT_OP_OVER, k.itself,
                 f.opacity == 255 ? XCB_NONE : s.weight(f.opacity));
        if (k.over != XCB_NONE) draw(XCB_RENDER_PICT_OP_OVER, k.over, XCB_NONE);
        k.used = now;
    }
    xcb_flush(s.c);
    return true;
}

void ServerFades::keep(unsigned window, const rt::KeptFade& fade) {
    Impl& s = *impl_;
    if (has(fade.version) || !fade.under || fade.under->isNull() || !s.target(window)) return;
    std::erase_if(s.kept, [&](const Impl::Kept& k) {
        if (k.identity != fade.identity) return false;
        s.release(k);
        return true;
    });
    // Checked after the object's older version is gone, so replacing it at the limit does not push
    // out another object's pictures.
    if (s.kept.size() >= kMaxKept) {
        const auto oldest = std::min_element(
            s.kept.begin(), s.kept.end(),
            [](const Impl::Kept& a, const Impl::Kept& b) { return a.used < b.used; });
        s.release(*oldest);
        s.kept.erase(oldest);
    }
    Impl::Kept k;
    k.version = fade.version;
    k.identity = fade.identity;
    k.size = fade.pixels.size();
    k.used = ++s.clock;
    k.under = s.upload(window, *fade.under);
    if (fade.itself) k.itself = s.upload(window, *fade.itself);
    if (fade.over) k.over = s.upload(window, *fade.over);
    // XCB_NONE tells show() that there is nothing to draw, so an upload that failed must not be
    // kept as if the fade had no such picture. The older version stays dropped either way.
    const bool whole = k.under != XCB_NONE && (!fade.itself || k.itself != XCB_NONE) &&
                       (!fade.over || k.over != XCB_NONE);
    if (!whole) {
        s.release(k);
        return;
    }
    // Not flushed here: requests stay in order on the connection, so a later show() finds the
    // pictures made.
    s.kept.push_back(k);
}

}  // namespace lark::qt
