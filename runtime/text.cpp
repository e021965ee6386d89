#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QTextLayout>
#include <algorithm>
#include <cctype>
#include <map>
#include <set>

#include "runtime/display.h"
#include "runtime/text_layout.h"

namespace lark::rt {

namespace {

// Glyphs are laid out at one pixel size and scaled to the text's size, so that measures are
// linear in the size and independent of the screen's dots per inch.
constexpr int kLayoutPixelSize = 64;
constexpr const char* kLatoFolder = "/usr/share/fonts/truetype/lato";

std::set<std::string>& addedFolders() {
    static std::set<std::string> folders;
    return folders;
}

void addFonts(const std::string& folder) {
    if (!QGuiApplication::instance() || !addedFolders().insert(folder).second) return;
    QDir dir(QString::fromStdString(folder));
    for (const QString& file : dir.entryList({"*.ttf", "*.otf"}, QDir::Files))
        QFontDatabase::addApplicationFont(dir.filePath(file));
}

// "Lato-BoldItalic" names the family "Lato" and the style "Bold Italic".
std::pair<QString, QString> splitFontName(const std::string& name) {
    auto dash = name.find('-');
    QString family = QString::fromStdString(name.substr(0, dash));
    QString style;
    if (dash != std::string::npos) {
        for (char c : name.substr(dash + 1)) {
            if (std::isupper(static_cast<unsigned char>(c)) && !style.isEmpty()) style += ' ';
            style += QChar(c);
        }
    }
    if (style.isEmpty()) style = "Regular";
    return {family, style};
}

const QFont& fontFor(const std::string& name) {
    static std::map<std::string, QFont> fonts;
    if (auto it = fonts.find(name); it != fonts.end()) return it->second;
    addFonts(kLatoFolder);
    auto [family, style] = splitFontName(name);
    if (!QFontDatabase::families().contains(family) ||
        !QFontDatabase::styles(family).contains(style)) {
        family = "Lato";
        style = "Regular";
    }
    QFont font = QFontDatabase::font(family, style, 12);
    font.setPixelSize(kLayoutPixelSize);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setKerning(true);
    return fonts.emplace(name, font).first->second;
}

// Counters set the same few texts again and again (every row's seconds, each second), and
// shaping a text costs far more than finding it. Layouts do not depend on the size, so they
// are kept at layout units. The cache is never destroyed: its glyph runs must not outlive the
// application's fonts when the program ends.
struct LayoutKey {
    std::string font, text;
    double wrap;  // layout units; 0 for none
    TextAlign align;
    auto operator<=>(const LayoutKey&) const = default;
};
constexpr std::size_t kLayoutCacheLimit = 4096;

std::map<LayoutKey, detail::TextLayout>& layoutCache() {
    static auto* cache = new std::map<LayoutKey, detail::TextLayout>;
    return *cache;
}

}  // namespace

void addFontFolder(const std::string& folder) {
    addFonts(folder);
    // New fonts may change how a name is drawn.
    layoutCache().clear();
}

namespace detail {

TextLayout TextLayout::build(const TextOptions& o) {
    TextLayout out;
    out.scale = std::max(o.fontSize, 0.0) / kLayoutPixelSize;
    if (!QGuiApplication::instance() || out.scale <= 0) return out;
    LayoutKey key{o.font, o.text, o.width > 0 ? o.width / out.scale : 0, o.align};
    auto& cache = layoutCache();
    auto hit = cache.find(key);
    if (hit == cache.end()) {
        if (cache.size() >= kLayoutCacheLimit) cache.clear();
        hit = cache.emplace(std::move(key), shape(o, out.scale)).first;
    }
    out.lines = hit->second.lines;
    out.width = hit->second.width * out.scale;
    out.height = hit->second.height * out.scale;
    return out;
}

// The layout in layout units (scale 1).
TextLayout TextLayout::shape(const TextOptions& o, double scale) {
    TextLayout out;
    QString text = QString::fromStdString(o.text);
    text.replace('\n', QChar::LineSeparator);
    QTextLayout layout(text, fontFor(o.font));
    QTextOption option;
    option.setWrapMode(o.width > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                   : QTextOption::NoWrap);
    option.setUseDesignMetrics(true);
    layout.setTextOption(option);
    const double wrap = o.width > 0 ? o.width / scale : 1e7;
    double y = 0, widest = 0;
    layout.beginLayout();
    // A single line's box is its ascent and descent, so that centring a text centres its
    // letters; further lines add the font's leading between them.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(wrap);
        if (y > 0) y += std::max<qreal>(0, line.leading());
        line.setPosition({0, y});
        y += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    const double boxWidth = o.width > 0 ? wrap : widest;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        double slack = boxWidth - line.naturalTextWidth();
        double dx = o.align == TextAlign::Center  ? slack / 2
                    : o.align == TextAlign::Right ? slack
                                                  : 0;
        out.lines.push_back({dx, line.glyphRuns()});
    }
    out.width = boxWidth;
    out.height = y;
    return out;
}

}  // namespace detail

Text::Text(TextOptions options)
    : DisplayObject(Kind::Text),
      options_(std::move(options)),
      layout_(std::make_unique<detail::TextLayout>()) {
    relayout();
}

Text::~Text() = default;

void Text::relayout() {
    *layout_ = detail::TextLayout::build(options_);
    width_ = layout_->width;
    height_ = layout_->height;
}

void Text::setText(std::string text) {
    if (text == options_.text) return;
    changed();
    options_.text = std::move(text);
    relayout();
}

void Text::setFont(std::string font) {
    if (font == options_.font) return;
    changed();
    options_.font = std::move(font);
    relayout();
}

void Text::setFontSize(double size) {
    if (size == options_.fontSize) return;
    changed();
    options_.fontSize = size;
    relayout();
}

void Text::setAlign(TextAlign align) {
    if (align == options_.align) return;
    changed();
    options_.align = align;
    relayout();
}

void Text::setWrapWidth(double w) {
    if (w == options_.width) return;
    changed();
    options_.width = std::max(0.0, w);
    relayout();
}

int Text::lineCount() const {
    return static_cast<int>(layout_->lines.size());
}

}  // namespace lark::rt
