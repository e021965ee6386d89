// The shipped resources as the app finds them in build/resources: every image at the pixel size
// its screen draws it, the alert tone, the theme's fonts and an offline help page.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/tools/artwork.h"

namespace fs = std::filesystem;

namespace {

const fs::path kResources = fs::path(LARK_BINARY_DIR) / "resources";
const fs::path kSources = fs::path(LARK_SOURCE_DIR);

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

struct Expected {
    std::string name;  // under imgs/
    int width, height;
    std::vector<int> scales;
};

// The sizes the screens draw each image at, in pixels at scale 1: the full-width pictures on
// the 640-unit design grid, the others at their size in content units.
std::vector<Expected> expectedImages() {
    // Every picture has its "@2x" file for the dynamic image selection of phones of scale 2 and
    // more; the shadow is a soft gradient that scales without loss.
    std::vector<Expected> list = {
        {"back.jpg", 640, 1136, {1, 2}},       {"shortcut_back.jpg", 640, 288, {1, 2}},
        {"shadow.png", 64, 16, {1}},           {"arrow.png", 22, 22, {1, 2}},
        {"arrow2.png", 11, 19, {1, 2}},        {"help.png", 28, 28, {1, 2}},
        {"report.png", 84, 30, {1, 2}},        {"close.png", 33, 33, {1, 2}},
        {"home.png", 16, 15, {1, 2}},          {"loading.png", 60, 60, {1, 2}},
        {"clock.png", 16, 18, {1, 2}},         {"reportttl.png", 278, 12, {1, 2}},
        {"icon-selected.png", 69, 69, {1, 2}}, {"icon-mission.png", 60, 60, {1, 2, 3}},
        {"icon-xur.png", 60, 60, {1, 2, 3}},   {"arms-header.png", 640, 240, {1, 2}},
        {"xur-header.png", 640, 240, {1, 2}},
    };
    for (const char* icon :
         {"icon-all", "icon-earth", "icon-moon", "icon-venus", "icon-mars", "icon-travel",
          "icon-events", "icon-arena", "icon-arms", "icon-hub", "icon-web", "icon-sett"}) {
        list.push_back({std::string(icon) + ".png", 60, 60, {1, 2}});
    }
    for (int page = 0; page <= 7; ++page) {
        list.push_back({"map-" + std::to_string(page) + ".jpg", 640, 288, {1, 2}});
    }
    for (int number : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 99}) {
        list.push_back({"event_" + std::to_string(number) + ".png", 112, 80, {1, 2}});
    }
    return list;
}

// A failed render leaves a file of one flat colour; artwork never is one.
bool isFlat(const QImage& img) {
    const QImage small = img.scaled(24, 24).convertToFormat(QImage::Format_ARGB32);
    const QRgb first = small.pixel(0, 0);
    for (int y = 0; y < small.height(); ++y) {
        for (int x = 0; x < small.width(); ++x) {
            if (small.pixel(x, y) != first) return false;
        }
    }
    return true;
}

TEST(ShippedImages, EveryImageExistsAtItsDrawnSizeInEveryVariant) {
    for (const Expected& e : expectedImages()) {
        for (int scale : e.scales) {
            const std::string name = lark::artwork::variantName(e.name, scale);
            SCOPED_TRACE(name);
            const fs::path path = kResources / "imgs" / name;
            ASSERT_TRUE(fs::exists(path));
            QImageReader reader(QString::fromStdString(path.string()));
            EXPECT_EQ(reader.format().toStdString(), name.ends_with(".png") ? "png" : "jpeg");
            EXPECT_EQ(reader.size(), QSize(e.width * scale, e.height * scale));
            const QImage img = reader.read();
            ASSERT_FALSE(img.isNull());
            EXPECT_FALSE(isFlat(img)) << "the artwork did not render";
            // Icons and strips are laid over other artwork; they need their transparency.
            if (name.ends_with(".png")) {
                EXPECT_TRUE(img.hasAlphaChannel());
            }
        }
    }
}

// Names of imgs/ files written in the app's code: "imgs/..." literals, the page table's icon
// names (imgs/NAME.png and imgs/NAME@2x.png) and names handed to the image fill helper.
std::set<std::string> imagesNamedByApp() {
    const std::regex literal(R"re("imgs/([A-Za-z0-9_@.\-]+\.(png|jpg))")re");
    const std::regex iconName(R"re("(icon-[a-z]+)")re");
    const std::regex fillHelper(R"re(\bimg\("([A-Za-z0-9_@.\-]+\.(png|jpg))"\))re");
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(kSources / "app")) {
        const auto ext = entry.path().extension();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string text = readAll(entry.path());
        for (const std::regex* re : {&literal, &fillHelper}) {
            for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it) {
                names.insert((*it)[1]);
            }
        }
        for (std::sregex_iterator it(text.begin(), text.end(), iconName), end; it != end; ++it) {
            names.insert((*it)[1].str() + ".png");
            names.insert((*it)[1].str() + "@2x.png");
        }
    }
    return names;
}

TEST(ShippedImages, EveryImageTheAppNamesIsShipped) {
    for (const std::string& name : imagesNamedByApp()) {
        EXPECT_TRUE(fs::exists(kResources / "imgs" / name)) << "imgs/" << name;
    }
}

TEST(ShippedImages, EveryEventIconOfTheShippedDatabaseIsShipped) {
    const fs::path db = kSources / "resources" / "eventdb.txt";
    if (!fs::exists(db)) GTEST_SKIP() << "no shipped event database";
    const auto json = nlohmann::json::parse(readAll(db), nullptr, false);
    ASSERT_TRUE(json.is_object() && json.contains("e"));
    int icons = 0;
    for (const auto& event : json["e"]) {
        if (!event.contains("x") || !event["x"].is_number()) continue;
        const std::string name = "event_" + std::to_string(event["x"].get<int>()) + ".png";
        EXPECT_TRUE(fs::exists(kResources / "imgs" / name)) << "imgs/" << name;
        ++icons;
    }
    EXPECT_GT(icons, 0);
}

// [SECTION] Alert tone

uint32_t le(const std::string& bytes, size_t at, int count) {
    uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i) v = (v << 8) | uint8_t(bytes[at + i]);
    return v;
}

TEST(AlertTone, IsShortClearSixteenBitPcmWithoutClicks) {
    const std::string wav = readAll(kResources / "sounds" / "alert.wav");
    ASSERT_GE(wav.size(), 44u);
    ASSERT_EQ(wav.substr(0, 4), "RIFF");
    ASSERT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8);
    EXPECT_EQ(le(wav, 20, 2), 1u);  // PCM
    const uint32_t channels = le(wav, 22, 2), rate = le(wav, 24, 4), bits = le(wav, 34, 2);
    EXPECT_EQ(channels, 1u);
    EXPECT_EQ(bits, 16u);
    ASSERT_EQ(wav.substr(36, 4), "data");
    const uint32_t bytes = le(wav, 40, 4);
    ASSERT_EQ(bytes, wav.size() - 44);

    const size_t count = bytes / 2;
    const double seconds = double(count) / rate;
    EXPECT_GE(seconds, 0.3);
    EXPECT_LE(seconds, 1.0);
    int peak = 0;
    for (size_t i = 0; i < count; ++i)
        peak = std::max(peak, std::abs(int16_t(le(wav, 44 + 2 * i, 2))));
    EXPECT_GT(peak, 16000) << "too quiet to hear over a game";
    EXPECT_LT(peak, 32767) << "clipped";
    // A sound that starts or stops away from zero clicks.
    EXPECT_LT(std::abs(int16_t(le(wav, 44, 2))), 500);
    EXPECT_LT(std::abs(int16_t(le(wav, 44 + 2 * (count - 1), 2))), 500);
}

// [SECTION] Fonts

TEST(ThemeFonts, EveryFaceTheThemeNamesIsShippedAndLoads) {
    for (const char* face :
         {"Lato-Regular", "Lato-Light", "Lato-Bold", "Lato-Black", "Lato-BlackItalic"}) {
        SCOPED_TRACE(face);
        const fs::path path = kResources / "fonts" / (std::string(face) + ".ttf");
        ASSERT_TRUE(fs::exists(path));
        const int id = QFontDatabase::addApplicationFont(QString::fromStdString(path.string()));
        ASSERT_GE(id, 0);
        EXPECT_TRUE(QFontDatabase::applicationFontFamilies(id).contains("Lato"));
    }
}

// [SECTION] Help page

// Every address the page and its style sheets refer to.
std::vector<std::string> references(const std::string& text) {
    const std::regex attr(R"re((?:src|href)\s*=\s*"([^"]*)")re");
    const std::regex url(R"re(url\(\s*['"]?([^'")]+)['"]?\s*\))re");
    std::vector<std::string> refs;
    for (const std::regex* re : {&attr, &url}) {
        for (std::sregex_iterator it(text.begin(), text.end(), *re), end; it != end; ++it) {
            refs.push_back((*it)[1]);
        }
    }
    return refs;
}

TEST(HelpPage, WorksOfflineWithEveryReferencedFileShipped) {
    const fs::path help = kResources / "help";
    ASSERT_TRUE(fs::exists(help / "index.html"));
    std::vector<fs::path> documents = {help / "index.html"};
    for (const auto& entry : fs::recursive_directory_iterator(help)) {
        if (entry.path().extension() == ".css") documents.push_back(entry.path());
    }
    int local = 0;
    for (const fs::path& doc : documents) {
        for (std::string ref : references(readAll(doc))) {
            SCOPED_TRACE(doc.filename().string() + ": " + ref);
            if (ref.starts_with("#")) continue;
            EXPECT_EQ(ref.find("://"), std::string::npos) << "the help page must work offline";
            ref = ref.substr(0, ref.find_first_of("?#"));
            const fs::path target = fs::weakly_canonical(doc.parent_path() / ref);
            EXPECT_TRUE(fs::exists(target));
            const auto inside = fs::relative(target, fs::weakly_canonical(kResources));
            EXPECT_FALSE(inside.empty() || inside.begin()->string() == "..")
                << "refers outside the app's resources";
            ++local;
        }
    }
    EXPECT_GT(local, 3) << "the page ships its own styles and pictures";
}

}  // namespace
