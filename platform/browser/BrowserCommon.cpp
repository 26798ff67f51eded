/*
 * Sends the page calls to a test factory when one is set, and otherwise to the real page layer.
 * With a factory, Available is always true, PreparePages does nothing and PagesPreparing reports
 * the tests' flag. The rest needs no browser: the burst rule for "page loaded", and the encoding,
 * parsing and self-posting page for form text.
 */
#include "platform/browser/Browser.h"

#include "platform/system/Encoding.h"

#include <atomic>

namespace plat::browser {

namespace {

ViewFactory& Factory()
{
    // A function-local static, built on first use and shared by every call; while it is empty, the
    // real layer answers.
    static ViewFactory factory;
    return factory;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string FormDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() + 0 && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(s[i + 1]) << 4 | HexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Escapes every character that could close the quoted attribute or start markup, and writes CR, LF
// and tab as numeric character references.
std::string AttributeText(std::string_view utf8)
{
    std::string out;
    for (char c : utf8) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#13;"; break;
        case '\n': out += "&#10;"; break;
        case '\t': out += "&#9;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace

bool AvailableReal(HWND gameWindow);
void PrepareRealPages(HWND gameWindow);
std::unique_ptr<BrowserView> CreateRealView(HWND window, BrowserListener* listener);

bool RealPagesPreparing();

void PreparePages(HWND gameWindow)
{
    if (!Factory()) PrepareRealPages(gameWindow);
}

namespace {
std::atomic<bool> g_fakePreparing{false};
}

void SetFakePagesPreparing(bool preparing) { g_fakePreparing = preparing; }

bool PagesPreparing() { return Factory() ? g_fakePreparing.load() : RealPagesPreparing(); }

bool Available(HWND gameWindow)
{
    if (Factory()) return true;
    return AvailableReal(gameWindow);
}

std::unique_ptr<BrowserView> CreateView(HWND window, BrowserListener* listener)
{
    if (Factory()) return Factory()(window, listener);
    return CreateRealView(window, listener);
}

void SetViewFactory(ViewFactory factory) { Factory() = std::move(factory); }

void LoadBurst::Started(const std::string& frame)
{
    // Only the first start since the last report names the burst; starts of other frames meanwhile
    // change nothing.
    if (m_have) return;
    m_top = frame;
    m_have = true;
}

bool LoadBurst::Loaded(const std::string& frame)
{
    // A load of any frame but the one that opened the burst ends nothing; a match clears the
    // state, so the next Started opens a new burst.
    if (!m_have || frame != m_top) return false;
    m_have = false;
    m_top.clear();
    return true;
}

void LoadBurst::Reset()
{
    m_have = false;
    m_top.clear();
}

std::string UrlEncodeField(std::string_view value)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size() * 3);
    for (char ch : value) {
        const unsigned char c = static_cast<unsigned char>(ch);
        // Only this unreserved set is copied. Every other byte, including each GBK byte of 0x80 or
        // more, becomes '%' and two uppercase hex digits: a blank gives "%20", '&' gives "%26".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '*') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        }
    }
    return out;
}

std::vector<FormField> ParseFormData(std::string_view text)
{
    std::vector<FormField> fields;
    size_t start = 0;
    // Stepping one past the last '&' ends the loop. "a=1&&b" gives "a"="1" and "b"="" with the
    // empty middle part skipped, and an empty text gives no field.
    while (start <= text.size()) {
        size_t amp = text.find('&', start);
        if (amp == std::string_view::npos) amp = text.size();
        const std::string_view part = text.substr(start, amp - start);
        if (!part.empty()) {
            const size_t eq = part.find('=');
            FormField f;
            // Without '=', eq is npos, so the whole part becomes the name and the value stays
            // empty.
            f.name = FormDecode(part.substr(0, eq));
            if (eq != std::string_view::npos) f.value = FormDecode(part.substr(eq + 1));
            fields.push_back(std::move(f));
        }
        start = amp + 1;
    }
    return fields;
}

std::string BuildPostPage(const std::string& url, const std::vector<FormField>& fields)
{
    std::string html = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
                       "<form id=\"post\" method=\"post\" enctype=\"application/x-www-form-urlencoded\" "
                       "accept-charset=\"GBK\" action=\"";
    // Every text is turned from code page 936 into UTF-8 for this UTF-8 page before escaping;
    // accept-charset then makes the browser send the form in GBK.
    html += AttributeText(Cp936ToUtf8(url));
    html += "\">";
    for (const FormField& f : fields) {
        html += "<input type=\"hidden\" name=\"";
        html += AttributeText(Cp936ToUtf8(f.name));
        html += "\" value=\"";
        html += AttributeText(Cp936ToUtf8(f.value));
        html += "\">";
    }
    // The inline script submits the form as soon as the page is parsed.
    html += "</form><script>document.getElementById(\"post\").submit();</script></body></html>";
    return html;
}

} // namespace plat::browser
