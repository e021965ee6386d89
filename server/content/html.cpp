#include "server/content/html.h"

#include "server/time_text.h"

namespace lark::server::html {
namespace {

constexpr const char* kStyle = R"css(
:root{--navy:#0c1428;--deep:#15213d;--card:#1b2a4c;--line:#2d4068;--orange:#ff9926;
--text:#e8ecf4;--muted:#9aa7c0;--legendary:#b48cff;--rare:#5aa0ff;--exotic:#f2c94c}
*{box-sizing:border-box}
body{margin:0;background:var(--navy);color:var(--text);
font:15px/1.45 Lato,"Helvetica Neue",Arial,sans-serif;-webkit-text-size-adjust:100%}
header{background:linear-gradient(180deg,var(--deep),var(--navy));border-bottom:3px solid var(--orange);
padding:14px 14px 10px}
header h1{margin:0;font-weight:300;letter-spacing:.08em;font-size:22px;text-transform:uppercase}
header p{margin:2px 0 0;color:var(--muted);font-size:12px}
main{padding:4px 10px 24px;max-width:720px;margin:0 auto}
h2{font-weight:300;font-size:18px;letter-spacing:.06em;text-transform:uppercase;margin:18px 0 6px;
padding:3px 8px;background:var(--orange);color:#0c1428}
h3{margin:0;font-size:15px}
.card{background:var(--card);border-left:3px solid var(--line);margin:6px 0;padding:8px 10px}
.card.hot{border-left-color:var(--orange)}
.row{display:flex;justify-content:space-between;gap:10px;align-items:baseline}
.muted{color:var(--muted);font-size:13px}
.tag{display:inline-block;font-size:11px;font-weight:900;padding:0 5px;margin-right:4px;color:#fff;
background:var(--line)}
.tag.t5{background:#522f65}.tag.t6{background:#8a6d1a}.tag.t4{background:#2c5a8c}
.empty{color:var(--muted);font-style:italic;padding:6px 2px}
.item{display:flex;gap:12px;align-items:flex-start}
.item img{width:96px;height:96px;background:var(--deep);flex:none}
.stat{display:flex;align-items:center;gap:8px;margin:3px 0;font-size:13px}
.stat span:first-child{width:34%;text-align:right;color:var(--muted);text-transform:uppercase}
.bar{flex:1;height:9px;background:rgba(255,255,255,.15)}
.bar i{display:block;height:100%;background:rgba(255,255,255,.8)}
.perk{display:flex;gap:10px;background:rgba(103,26,0,.5);border-bottom:1px solid #671a00;
padding:6px;margin:4px 0}
.perk img{width:40px;height:40px;flex:none}
.primary{font-size:24px;font-weight:900;text-transform:uppercase;margin:8px 0 2px}
a{color:var(--orange)}
img.coin{width:18px;height:18px;vertical-align:middle}
ul.plain{list-style:none;padding:0;margin:0}
footer{color:var(--muted);font-size:11px;text-align:center;padding:10px}
)css";

// Length of the UTF-8 sequence starting at i, or 0 when it is not a valid one.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
    }
    if (n == 2 && b < 0xc2) return 0;  // overlong
    return n;
}

}  // namespace

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = sequenceLength(text, i);
        if (n == 0) {
            out += "\xef\xbf\xbd";
            ++i;
            continue;
        }
        if (n == 1) {
            switch (text[i]) {
                case '&':
                    out += "&amp;";
                    break;
                case '<':
                    out += "&lt;";
                    break;
                case '>':
                    out += "&gt;";
                    break;
                case '"':
                    out += "&quot;";
                    break;
                case '\'':
                    out += "&#39;";
                    break;
                default:
                    out += text[i];
            }
        } else {
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

std::string page(std::string_view title, std::string_view subtitle, std::string_view body) {
    std::string out =
        "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>";
    out += escape(title);
    out += "</title><style>";
    out += kStyle;
    out += "</style></head><body><header><h1>";
    out += escape(title);
    out += "</h1>";
    if (!subtitle.empty()) out += "<p>" + escape(subtitle) + "</p>";
    out += "</header><main>";
    out += body;
    out += "</main><footer>larkspan-server</footer></body></html>\n";
    return out;
}

std::string span(std::int64_t seconds) {
    if (seconds < 0) seconds = -seconds;
    std::int64_t d = seconds / 86400, h = seconds % 86400 / 3600, m = seconds % 3600 / 60,
                 s = seconds % 60;
    auto two = [](std::int64_t a, const char* ua, std::int64_t b, const char* ub) {
        return std::to_string(a) + ua + " " + std::to_string(b) + ub;
    };
    if (d > 0) return two(d, "d", h, "h");
    if (h > 0) return two(h, "h", m, "m");
    if (m > 0) return two(m, "m", s, "s");
    return std::to_string(s) + "s";
}

std::string utcTime(std::int64_t t) {
    std::string day = utcText(t, "%d");
    if (!day.empty() && day[0] == '0') day.erase(0, 1);
    return utcText(t, "%a ") + day + utcText(t, " %b, %H:%M UTC");
}

}  // namespace lark::server::html
