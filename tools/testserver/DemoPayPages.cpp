/*
 * Builds the HTML pages of the demo store's web routes and handles the one form target they all
 * post to. DemoPayPage picks a page by exact path; the cart, cash and pass pages each open an
 * order in the store for the account named in the query and embed its token in a form posting to
 * the charge path. ChargePage reads that token and the optional recipient, coupon, amount and pass
 * fields, lets the store charge the order, and reports the result with the account's balances
 * afterwards. Text from outside, such as names and the token, passes through Escape before it
 * reaches the page.
 */
#include "testserver/DemoPayPages.h"

#include <cstdlib>
#include <regex>

#include "platform/system/Encoding.h"

namespace testserver {

namespace {

const char kPaymentPath[] = "/payment/payment_input.asp";
const char kGiftPath[] = "/gift/gift_input.asp";
const char kCashPath[] = "/Kavri_mall/cash_hp.asp";
const char kPassPath[] = "/kezzine/settle/kezcard_game/payment_input.asp";
const char kCouponPath[] = "/gameboard/coupon/gameboard_kezcard_coupon.asp";
const char kChargePath[] = "/pay/charge.asp";

// Everything from outside goes into the page escaped.
std::string Escape(const std::string& s)
{
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Field(const HttpRequest& r, const std::string& name)
{
    // The first field with the name wins; a missing field and an empty one both give an empty
    // string, which the pages treat as absent.
    for (const auto& f : r.fields)
        if (f.first == name) return f.second;
    return {};
}

// A whole decimal number in [lo, hi], or false.
bool Number(const std::string& text, long lo, long hi, long* out)
{
    // The length cap keeps strtol on at most ten characters, and the empty case is rejected before
    // strtol, which would parse it as zero.
    if (text.empty() || text.size() > 10) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Trailing characters fail the check: "500" gives 500, while "500x" or "5.0" fail.
    if (*end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

std::string Page(const std::string& title, const std::string& body)
{
    // The title goes into both the title element and the heading exactly as passed; each caller
    // passes fixed text.
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + title +
           "</title>\n<style>body{font-family:sans-serif;background:#1c2a3a;color:#f0f0f0;margin:12px}"
           "h1{font-size:20px;margin:0 0 8px}table{border-collapse:collapse}td,th{border:1px solid #7090b0;"
           "padding:2px 8px}input[type=submit]{font-size:16px;padding:4px 24px;background:#3a7a3a;color:#fff}"
           "</style></head>\n<body><h1>" + title + "</h1>\n" + body + "</body></html>\n";
}

std::string Balances(const DemoAccount& a)
{
    // Nicknames are stored as CP936 and converted to UTF-8 to match the page's charset; the
    // element ids let a reader of the page find each figure.
    return "<p>Account: <b id=\"account\">" + Escape(plat::Cp936ToUtf8(a.nickname)) + "</b></p>\n<p>G: <span id=\"coins\">" +
           std::to_string(a.coins) + "</span> &nbsp; Cash: <span id=\"cash\">" + std::to_string(a.cash) +
           "</span></p>\n";
}

std::string TokenInput(const std::string& token)
{
    return "<input type=\"hidden\" name=\"token\" value=\"" + Escape(token) + "\">\n";
}

std::string Form(const std::string& token, const std::string& inputs, const std::string& button)
{
    // Every form posts to the charge path with the order's token hidden, which is how ChargePage
    // finds the order the page opened.
    return std::string("<form method=\"post\" action=\"") + kChargePath + "\">\n" + TokenInput(token) + inputs +
           "<input type=\"submit\" id=\"pay\" value=\"" + button + "\">\n</form>\n";
}

// The cart's "aid1=..&sid1=..&tid1=.." fields: ids of items, songs and sets.
void CartLines(const HttpRequest& r, std::vector<int32_t>* items, std::vector<uint16_t>* songs,
               std::vector<int32_t>* sets)
{
    static const std::regex key("^(aid|sid|tid)[0-9]+$");
    for (const auto& [name, value] : r.fields) {
        long id = 0;
        // A field with another name, or a value that is not a whole number in range, is skipped
        // silently.
        if (!std::regex_match(name, key) || !Number(value, 0, 0x7FFFFFFF, &id)) continue;
        if (name[0] == 'a') items->push_back(static_cast<int32_t>(id));
        else if (name[0] == 't') sets->push_back(static_cast<int32_t>(id));
        else if (id <= 0xFFFF) songs->push_back(static_cast<uint16_t>(id));
    }
}

std::string Price(int32_t coins, int32_t cash)
{
    std::string p;
    if (coins) p = std::to_string(coins) + " G";
    if (cash) p += (p.empty() ? "" : " + ") + std::to_string(cash) + " cash";
    // For example, (300, 50) gives "300 G + 50 cash", (0, 50) gives "50 cash" and (0, 0) gives
    // "free".
    return p.empty() ? "free" : p;
}

std::string LinesTable(DemoStore& store, const DemoOrder& o)
{
    std::string rows;
    for (const DemoOrderLine& l : store.OrderLines(o))
        rows += "<tr><td>" + l.kind + "</td><td class=\"name\">" + Escape(l.name) + "</td><td>" + Price(l.coins, l.cash) +
                "</td></tr>\n";
    int32_t coins = 0, cash = 0;
    // The total comes from the store's own reckoning of the order, not from the rows summed here.
    store.OrderTotals(o, &coins, &cash);
    return "<table id=\"lines\"><tr><th>Kind</th><th>Name</th><th>Price</th></tr>\n" + rows +
           "</table>\n<p>Total: <span id=\"total-g\">" + std::to_string(coins) + "</span> G, <span id=\"total-cash\">" +
           std::to_string(cash) + "</span> cash</p>\n";
}

std::string CartPage(DemoStore& store, const HttpRequest& r, bool gift, int* status)
{
    const std::string id = Field(r, "gameid");
    // Without an account ID, the page is a 400 and no order is opened.
    if (id.empty()) {
        *status = 400;
        return Page("Payment", "<p id=\"result\">no account</p>\n");
    }
    std::vector<int32_t> items, sets;
    std::vector<uint16_t> songs;
    CartLines(r, &items, &songs, &sets);
    // Each load of the page opens a new order and fills it with the cart's lines before the table
    // is drawn from it.
    const std::string token = store.OpenOrderFor(id, gift ? DemoOrderKind::Gift : DemoOrderKind::Purchase);
    store.SetOrderLines(token, items, songs, sets);
    DemoOrder o;
    store.FindOrder(token, &o);
    // Only the gift page asks for a recipient; ChargePage passes its "to" field on as the order's
    // recipient.
    const std::string to = gift ? "<p><label>To (ID): <input type=\"text\" name=\"to\" id=\"to\"></label></p>\n" : "";
    return Page(gift ? "Gift" : "Payment",
                Balances(store.Account(id)) + LinesTable(store, o) + Form(token, to, gift ? "Send" : "Pay"));
}

std::string CashPage(DemoStore& store, const HttpRequest& r, int* status)
{
    // The cash route names the account in UserID, not gameid.
    const std::string id = Field(r, "UserID");
    if (id.empty()) {
        *status = 400;
        return Page("Cash", "<p id=\"result\">no account</p>\n");
    }
    const std::string token = store.OpenOrderFor(id, DemoOrderKind::Cash);
    // The three offered amounts all lie within the 1 to 100000 range that ChargePage accepts.
    const std::string amount = "<p><label>Cash to add: <select name=\"amount\" id=\"amount\"><option>100</option>"
                               "<option>500</option><option>1000</option></select></label></p>\n";
    return Page("Cash", Balances(store.Account(id)) + Form(token, amount, "Pay"));
}

std::string PassPage(DemoStore& store, const HttpRequest& r, bool coupon, int* status)
{
    const std::string id = Field(r, "gameid");
    if (id.empty()) {
        *status = 400;
        return Page("Pass", "<p id=\"result\">no account</p>\n");
    }
    const std::string token = store.OpenOrderFor(id, DemoOrderKind::Pass);
    std::string inputs;
    if (coupon) {
        inputs = "<p><label>Coupon: <input type=\"text\" name=\"coupon\" id=\"coupon\"></label></p>\n";
    } else {
        bool first = true;
        for (const DemoPass& p : DemoPasses()) {
            inputs += "<p><label><input type=\"radio\" name=\"pass\" value=\"" + std::to_string(p.kind) + "\"" +
                      (first ? " checked" : "") + "> " + p.text + " (" + std::to_string(p.cash) + " cash)</label></p>\n";
            // Only the first pass starts checked, so a plain submit always carries exactly one
            // pass value.
            first = false;
        }
    }
    return Page(coupon ? "Coupon" : "Pass", Balances(store.Account(id)) + Form(token, inputs, coupon ? "Use" : "Pay"));
}

std::string ChargePage(DemoStore& store, const HttpRequest& r, int* status)
{
    // A GET never charges; it only gets a 405 page.
    if (r.method != "POST") {
        *status = 405;
        return Page("Payment", "<p id=\"result\">post the form</p>\n");
    }
    DemoChargeArgs args;
    args.recipient = Field(r, "to");
    args.coupon = Field(r, "coupon");
    long v = 0;
    // An amount or pass that is missing or out of range leaves that field of args at its default.
    if (Number(Field(r, "amount"), 1, 100000, &v)) args.amount = static_cast<int32_t>(v);
    if (Number(Field(r, "pass"), 0, 0x7FFFFFFF, &v)) args.pass = static_cast<int32_t>(v);
    const std::string token = Field(r, "token");
    const DemoChargeResult result = store.Charge(token, args);
    std::string body = std::string("<p id=\"result\">") + DemoChargeText(result) + "</p>\n";
    DemoOrder o;
    // The balances are read after the charge, so they show its effect; a token that finds no order
    // shows none.
    if (store.FindOrder(token, &o)) body += Balances(store.Account(o.account));
    if (result == DemoChargeResult::AlreadyCharged) body += "<p>This order was paid before; nothing more was charged.</p>\n";
    body += "<p>Press the done button of the game to go back.</p>\n";
    return Page(result == DemoChargeResult::Charged || result == DemoChargeResult::AlreadyCharged ? "Paid" : "Not paid",
                body);
}

} // namespace

bool DemoPayPage(DemoStore& store, const HttpRequest& r, int* status, std::string* html)
{
    *status = 200;
    if (r.path == kPaymentPath) *html = CartPage(store, r, false, status);
    else if (r.path == kGiftPath) *html = CartPage(store, r, true, status);
    else if (r.path == kCashPath) *html = CashPage(store, r, status);
    else if (r.path == kPassPath) *html = PassPage(store, r, false, status);
    else if (r.path == kCouponPath) *html = PassPage(store, r, true, status);
    else if (r.path == kChargePath) *html = ChargePage(store, r, status);
    else return false;
    return true;
}

} // namespace testserver
