// The music shop's pick (the page's "mid" text) and the web screens' form
// encoder over arbitrary bytes. A pick is either refused or a song id that
// prints back as the digits it was read from; a form built from any ID and
// nickname parses back into exactly its two fields, with the values as
// they were and no byte outside the encoder's alphabet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Interface/Screens/StateWebScreen.h"
#include "platform/browser/Browser.h"

namespace {

void Check(bool ok)
{
    if (!ok) std::abort();
}

bool Plain(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '*' || c == '%' || c == '=' || c == '&';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // The pick: the text up to its first zero, as the page's value arrives.
    const std::string text(bytes.c_str());
    int32_t id = -7;
    if (webscreens::ParsePickedSong(text.c_str(), &id)) {
        Check(id > 0);
        const std::string digits = std::to_string(id);
        const size_t at = text.find_first_not_of(" \t");
        Check(at != std::string::npos);
        // Leading zeros are the only other spelling of the same digits.
        const size_t first = text.find_first_not_of('0', at);
        Check(first != std::string::npos && text.compare(first, digits.size(), digits) == 0);
        Check(text.find_first_not_of(" \t", first + digits.size()) == std::string::npos);
    } else {
        Check(id == -7);
    }

    // The form: the bytes split at the first 0xFF into ID and nickname.
    const size_t cut = bytes.find('\xFF');
    const std::string userId = bytes.substr(0, cut);
    const std::string nickname = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    const std::string form = webscreens::CommunityForm(userId, nickname);
    for (char c : form) Check(Plain(c));
    const auto fields = plat::browser::ParseFormData(form);
    Check(fields.size() == 2);
    Check(fields[0].name == "memberID" && fields[0].value == userId);
    Check(fields[1].name == "memberNick" && fields[1].value == nickname);
    return 0;
}
