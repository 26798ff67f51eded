#pragma once
// Fixture packs and description scripts for the suites, made with the
// client's own pack writer.
#include "Utility/PackImage.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace testsupport {

// Lines joined with CR LF, each line ended (as the scripts are written).
inline std::string ScriptText(std::initializer_list<std::string> lines)
{
    std::string out;
    for (const std::string& l : lines) out += l + "\r\n";
    return out;
}

inline PackSource Entry(const std::string& name, const std::string& data, uint32_t capacity = 0, int32_t used = 1)
{
    PackSource s;
    s.name = name;
    s.data.assign(data.begin(), data.end());
    s.capacity = capacity;
    s.used = used;
    return s;
}

// The example screen section: one layout of three records and one group.
inline std::string ExampleScript()
{
    return ScriptText({"NUMBER_OF_STATE 1", "STATE 3 1", "{", "BND Window.bnd", "ID 1", "CTRL 11100001 Back.kvs",
                       "SET 2 1000", "{", "CTRL 11011001 Row.kvs", "CTRL 11011002 Row.kvs", "}",
                       "CTRL 11200002 Ok.kvs", "CTRL 11200003 Cancel.kvs", "}"});
}

} // namespace testsupport
