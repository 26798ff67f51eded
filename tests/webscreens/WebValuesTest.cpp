// The pure parts of the web screens: each screen's address and form, the
// music shop's song list, the page's pick, the payment's done request and
// the amount digits.
#include "Game/MusicList.h"
#include "Interface/Screens/StateWebScreen.h"
#include "Network/Opcodes.h"
#include "platform/browser/Browser.h"
#include "platform/system/Paths.h"
#include "platform/system/Profile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace webscreens;

namespace {

// A song with only its id and owned flag set; the rest of the header is zero.
MusicEntry Song(int32_t id, int32_t owned)
{
    MusicEntry e;
    std::memset(&e.header, 0, sizeof e.header);
    e.header.songId = id;
    e.ownedFlag = owned;
    return e;
}

TEST(WebValues, AddressesAndFormsOfEveryScreen)
{
    const std::string host = "127.0.0.1:8080";
    EXPECT_EQ(WebAddress(host, CommunityFirstPath(false)), "http://127.0.0.1:8080/bbs/gameboard_free_list.do?");
    EXPECT_EQ(WebAddress(host, CommunityFirstPath(true)), "http://127.0.0.1:8080/gameboard/gameboard_kezjjang.asp?");
    const char* boards[] = {"/bbs/gameboard_memo_list.do?",         "/bbs/gameboard_note_list.do?",
                            "/bbs/gameboard_screen_list.do?",       "/bbs/gameboard_free_list.do?",
                            "/gameboard/gameboard_kezjjang.asp?",   "/gameboard/gameboard_musicranking_day.asp?"};
    // Boards 0 to 5 map to these paths in order, and any index outside 0 to 5 gives null.
    for (int k = 0; k < 6; ++k) EXPECT_STREQ(CommunityBoardPath(k), boards[k]) << k;
    EXPECT_EQ(CommunityBoardPath(-1), nullptr);
    EXPECT_EQ(CommunityBoardPath(6), nullptr);

    // Purchase and gift forms are "gameid=" plus the login and the cart fields. The cash form is
    // "UserID=" plus the login, and the cart fields are dropped.
    EXPECT_EQ(PaymentAddress(0, host), "http://127.0.0.1:8080/payment/payment_input.asp?");
    EXPECT_EQ(PaymentAddress(2, host), "http://127.0.0.1:8080/gift/gift_input.asp?");
    EXPECT_EQ(PaymentForm(0, "kim", "&aid1=7&sid1=3"), "gameid=kim&aid1=7&sid1=3");
    EXPECT_EQ(PaymentForm(2, "kim", "&sid1=3"), "gameid=kim&sid1=3");
    EXPECT_EQ(PaymentForm(1, "kim", "&aid1=7"), "UserID=kim");
}

// Every value goes in percent-encoded: an ID or nickname holding '&', '='
// or '+' adds no field, and GBK bytes travel as they are.
TEST(WebValues, FormValuesAreEncoded)
{
    EXPECT_EQ(CommunityForm("kim", "Tester"), "memberID=kim&memberNick=Tester");
    // '&' becomes %26, '=' becomes %3D, '+' becomes %2B and a space becomes %20. Each non-ASCII
    // byte is encoded on its own, as %C4 and %E3.
    const std::string form = CommunityForm("a&admin=1", "n+m \xC4\xE3");
    EXPECT_EQ(form, "memberID=a%26admin%3D1&memberNick=n%2Bm%20%C4%E3");
    // Parsing the encoded form gives back exactly two fields holding the original values, so no
    // value adds a field.
    const auto fields = plat::browser::ParseFormData(form);
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].value, "a&admin=1");
    EXPECT_EQ(fields[1].value, "n+m \xC4\xE3");
    EXPECT_EQ(PaymentForm(1, "x&y", ""), "UserID=x%26y");
    // An empty value still yields its field name and '='.
    EXPECT_EQ(FormField("cuid", ""), "cuid=");
}

// The hosts of the other pages are settings holding scheme and host; unset,
// the web host serves them.
TEST(WebValues, OtherHostsAreSettings)
{
    // A scoped settings folder for this test, so that settings written here reach no other test.
    testsupport::ScopedGameFolders folders;
    const std::string host = "127.0.0.1:8080";
    EXPECT_EQ(PaymentAddress(1, host), "http://127.0.0.1:8080/Kavri_mall/cash_hp.asp");
    EXPECT_EQ(PassPaymentAddress(0, host), "http://127.0.0.1:8080/kezzine/settle/kezcard_game/payment_input.asp?");
    EXPECT_EQ(PassPaymentAddress(1, host), "http://127.0.0.1:8080/gameboard/coupon/gameboard_kezcard_coupon.asp?");
    const std::string file = plat::SettingsDir() + "/settings.ini";
    // A host's trailing slash is not doubled, a port is kept and each page keeps its path. The
    // scheme comes from the setting.
    ASSERT_TRUE(plat::WriteProfileString(file, "Web", "BillingHost", "https://bill.example/"));
    ASSERT_TRUE(plat::WriteProfileString(file, "Web", "CardHost", "https://card.example"));
    ASSERT_TRUE(plat::WriteProfileString(file, "Web", "CouponHost", "https://coupon.example:444"));
    EXPECT_EQ(PaymentAddress(1, host), "https://bill.example/Kavri_mall/cash_hp.asp");
    EXPECT_EQ(PassPaymentAddress(0, host), "https://card.example/kezzine/settle/kezcard_game/payment_input.asp?");
    EXPECT_EQ(PassPaymentAddress(1, host), "https://coupon.example:444/gameboard/coupon/gameboard_kezcard_coupon.asp?");
}

TEST(WebValues, MusicShopSongList)
{
    // With nothing to list, the form is just the field name.
    EXPECT_EQ(MusicShopForm({}), "mids=");
    EXPECT_EQ(MusicShopForm({Song(3, 1), Song(4, 1)}), "mids=") << "every song owned";
    // Unowned ids are sorted highest first (12, 5, 3); owned 7 and excluded 235 are dropped.
    EXPECT_EQ(MusicShopForm({Song(3, 0), Song(12, 0), Song(7, 1), Song(235, 0), Song(5, 0)}),
              "mids=\"12\",\"5\",\"3\"");
    // However many songs the player lacks, every one is on the list.
    std::vector<MusicEntry> many;
    // With 3000 unowned songs, 2999 are listed (all but 235), each in two quotes, so the list has
    // no length cap.
    for (int32_t id = 1; id <= 3000; ++id) many.push_back(Song(id, 0));
    const std::string list = MusicShopForm(many);
    EXPECT_EQ(list.rfind("mids=\"3000\",\"2999\",", 0), 0u);
    EXPECT_EQ(list.substr(list.size() - 7), "\"2\",\"1\"");
    EXPECT_NE(list.find(",\"236\",\"234\","), std::string::npos) << "235 left out";
    EXPECT_EQ(list.find("\"235\""), std::string::npos);
    size_t quotes = 0;
    for (char c : list) quotes += c == '"';
    EXPECT_EQ(quotes, 2u * 2999);
}

TEST(WebValues, PickedSong)
{
    // Accepted: decimal 1 to 999999999, with spaces around it. Rejected: zero, empty or blank
    // text, a sign, trailing letters, an inner space, ten or more digits, hex and non-ASCII bytes.
    const struct {
        const char* text;
        bool ok;
        int32_t id;
    } cases[] = {
        {"17", true, 17},        {" 42 ", true, 42},       {"999999999", true, 999999999},
        {"0", false, 0},         {"", false, 0},           {"  ", false, 0},
        {"-3", false, 0},        {"12abc", false, 0},      {"1 2", false, 0},
        {"1000000000", false, 0}, {"99999999999999999999", false, 0}, {"0x10", false, 0},
        {"\xC4\xE3", false, 0},
    };
    for (const auto& c : cases) {
        int32_t id = -1;
        EXPECT_EQ(ParsePickedSong(c.text, &id), c.ok) << c.text;
        // On failure the output is left untouched, so it keeps -1.
        if (c.ok) EXPECT_EQ(id, c.id) << c.text;
        else EXPECT_EQ(id, -1) << c.text;
    }
    int32_t id = 0;
    // Null text is refused.
    EXPECT_FALSE(ParsePickedSong(nullptr, &id));
}

TEST(WebValues, DoneRequestByModeAndCart)
{
    // In mode 0, kind 1 pays songs and kinds 0 and 3 pay items. Mode 1 always pays cash and mode 2
    // always pays songs. Any other mode gives 0.
    const struct {
        int32_t mode, kind, opcode;
    } cases[] = {
        {0, 0, OP_PAY_ITEMS}, {0, 3, OP_PAY_ITEMS}, {0, 1, OP_PAY_SONGS},
        {1, 0, OP_PAY_CASH},  {1, 1, OP_PAY_CASH},  {1, 3, OP_PAY_CASH},
        {2, 0, OP_PAY_SONGS}, {2, 1, OP_PAY_SONGS}, {2, 3, OP_PAY_SONGS},
        {3, 0, 0},            {-1, 1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(PaymentDoneRequest(c.mode, c.kind), c.opcode) << c.mode << "/" << c.kind;
}

TEST(WebValues, PaymentWindowIsMovedOnePixel)
{
    // Both rectangles move 1 px right and down, from 8 to 9. The purchase rectangle keeps its
    // width (586 to 587), while the cash one keeps right at 586, so it ends 1 px narrower.
    const RECT frame{8, 8, 586, 592};
    const RECT purchase = PaymentWindowRect(frame, 0);
    EXPECT_EQ((std::vector<int32_t>{purchase.left, purchase.top, purchase.right, purchase.bottom}),
              (std::vector<int32_t>{9, 9, 587, 593}));
    const RECT cash = PaymentWindowRect(frame, 1);
    EXPECT_EQ((std::vector<int32_t>{cash.left, cash.top, cash.right, cash.bottom}), (std::vector<int32_t>{9, 9, 586, 593}));
}

TEST(WebValues, AmountDigits)
{
    const RECT r{600, 40, 800, 60};
    // Units slot at right - 19 = 781; each digit 2 px right of its slot, a 1 4 px.
    EXPECT_EQ(AmountDigits(0, r), (std::vector<AmountDigit>{{783, 40, 0}}));
    EXPECT_EQ(AmountDigits(-5, r), (std::vector<AmountDigit>{{783, 40, 0}})) << "a negative amount draws as 0";
    EXPECT_EQ(AmountDigits(-2147483647 - 1, r), (std::vector<AmountDigit>{{783, 40, 0}}));
    // Digits are listed units first, with slots stepping 9 px left (781, 772, 763, 754). For 1021:
    // units 1 at 785, tens 2 at 774, hundreds 0 at 765, thousands 1 at 758.
    EXPECT_EQ(AmountDigits(1021, r), (std::vector<AmountDigit>{{785, 40, 1}, {774, 40, 2}, {765, 40, 0}, {758, 40, 1}}));
    const auto ten = AmountDigits(1234567890, r);
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_EQ(ten.front(), (AmountDigit{783, 40, 0}));
    // The tenth slot is 781 - 81 = 700, and the leading 1 is drawn 4 px right of it.
    EXPECT_EQ(ten.back(), (AmountDigit{781 - 81 + 4, 40, 1}));
    EXPECT_EQ(AmountDigits(2147483647, r).size(), 10u);
}

} // namespace
