// catalogtool: writes and lists item catalogues ("Itemdata_China.dat") and
// set-info files ("SetInfodata.kvs") from a plain text description, so tests
// and the demo game folder can make them.
//
//   catalogtool write-items <description.txt> <out.dat>
//   catalogtool write-sets  <description.txt> <out.kvs>
//   catalogtool list-items  <file.dat>     (prints the description form)
//   catalogtool list-sets   <file.kvs>
//   catalogtool write-fullrun <description.txt> <FULLRUN.dat>
//   catalogtool list-fullrun  <FULLRUN.dat>
//   catalogtool write-albums  <description.txt> <AlbumList.kvs>
//   catalogtool list-albums   <AlbumList.kvs>
//
// The FULLRUN and album descriptions are those of MusicCatalogWriter.h. The
// list commands read as the client does, with its bounded readers, and print
// in decimal:
//   list-fullrun: the catalogue sorted (no music-folder scan), a line an entry
//     id cash coin third side1 side2 side3 key1 key2 key3 (tab-separated),
//     then "side-ids<TAB>" and the first side-list ids joined by commas.
//   list-albums: a line a record, in file order:
//     category id kind count number marked price songs (songs as
//     id:difficulty joined by commas, min(count, 10) of them).
// A file cut short prints what the client keeps of it, then the reason on
// standard error, and exits 1.
//
// Description: one "key value" a line; "item N" or "set N" starts a record,
// the lines after it fill its fields; a table holds one entry for every id
// from 0 to its count - 1, so the ids must be those; "count N" (optional)
// states that count; '#' starts a comment line. Texts are UTF-8 in the
// description and code page 936 in the files.
//   item fields: kind subKind shopFlags unitAmount useKind useList reserved
//                coinPrice cashPrice wearPart name description
//                part <0-41> <file name>
//   set fields:  category setClass priceGroup itemCount lastByte
//                items <up to 5 ids> pricesA <5> pricesB <5> name description
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Avatar/ItemMgr.h"
#include "CatalogWriter.h"
#include "MusicCatalogWriter.h"
#include "platform/system/Encoding.h"

namespace {

int Fail(const std::string& msg)
{
    std::cerr << "catalogtool: " << msg << "\n";
    return 1;
}

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

bool ParseInt(const std::string& s, long long& v)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    v = std::strtoll(s.c_str(), &end, 0);
    return end && *end == 0;
}

bool ParseInts(const std::string& s, int32_t* out, int n)
{
    std::istringstream in(s);
    std::string tok;
    int i = 0;
    while (in >> tok) {
        long long v;
        if (i >= n || !ParseInt(tok, v))
            return false;
        out[i++] = static_cast<int32_t>(v);
    }
    return true;
}

struct Description {
    long long count = -1;
    std::vector<ItemRecord> items;
    std::vector<ItemSetRecord> sets;
};

bool ReadDescription(const std::string& path, Description& d, std::string& err)
{
    std::ifstream in(path);
    if (!in) {
        err = "cannot open " + path;
        return false;
    }
    std::string line;
    int lineNo = 0;
    char current = 0; // 'i' item, 's' set
    while (std::getline(in, line)) {
        ++lineNo;
        line = Trim(line);
        if (line.empty() || line[0] == '#')
            continue;
        size_t sp = line.find_first_of(" \t");
        std::string key = line.substr(0, sp);
        std::string value = sp == std::string::npos ? std::string() : Trim(line.substr(sp));
        auto bad = [&](const std::string& what) {
            err = path + ":" + std::to_string(lineNo) + ": " + what;
            return false;
        };
        long long v = 0;
        if (key == "count") {
            if (!ParseInt(value, v) || v < 0 || v > 0xFFFFFFFFLL)
                return bad("bad count");
            d.count = v;
        } else if (key == "item" || key == "set") {
            if (!ParseInt(value, v) || v < 0 || v > 0x7FFFFFFF)
                return bad("bad id");
            current = key[0];
            if (current == 'i') {
                d.items.emplace_back();
                d.items.back().id = static_cast<int32_t>(v);
            } else {
                d.sets.emplace_back();
                d.sets.back().id = static_cast<int32_t>(v);
            }
        } else if (current == 'i') {
            ItemRecord& r = d.items.back();
            if (key == "name") { r.name = plat::Utf8ToCp936(value); continue; }
            if (key == "description") { r.description = plat::Utf8ToCp936(value); continue; }
            if (key == "part") {
                size_t s2 = value.find_first_of(" \t");
                if (s2 == std::string::npos || !ParseInt(value.substr(0, s2), v) || v < 0 || v >= kItemPartCount)
                    return bad("part needs an index 0-41 and a file name");
                r.hasPart[v] = true;
                r.partNames[v] = plat::Utf8ToCp936(Trim(value.substr(s2)));
                continue;
            }
            if (!ParseInt(value, v))
                return bad("bad number for " + key);
            if (key == "kind") r.kind = static_cast<uint8_t>(v);
            else if (key == "subKind") r.subKind = static_cast<uint8_t>(v);
            else if (key == "shopFlags") r.shopFlags = static_cast<uint16_t>(v);
            else if (key == "unitAmount") r.unitAmount = static_cast<uint16_t>(v);
            else if (key == "useKind") r.useKind = static_cast<uint8_t>(v);
            else if (key == "useList") r.useList = static_cast<uint8_t>(v);
            else if (key == "reserved") r.reserved = static_cast<uint8_t>(v);
            else if (key == "coinPrice") r.coinPrice = static_cast<int32_t>(v);
            else if (key == "cashPrice") r.cashPrice = static_cast<int32_t>(v);
            else if (key == "wearPart") r.wearPart = static_cast<uint8_t>(v);
            else return bad("unknown item field " + key);
        } else if (current == 's') {
            ItemSetRecord& r = d.sets.back();
            if (key == "name") { r.name = plat::Utf8ToCp936(value); continue; }
            if (key == "description") { r.description = plat::Utf8ToCp936(value); continue; }
            if (key == "items" || key == "pricesA" || key == "pricesB") {
                int32_t* dst = key == "items" ? r.itemIds : key == "pricesA" ? r.pricesA : r.pricesB;
                if (!ParseInts(value, dst, kSetItemCount))
                    return bad("up to 5 numbers for " + key);
                continue;
            }
            if (!ParseInt(value, v))
                return bad("bad number for " + key);
            if (key == "category") r.category = static_cast<uint8_t>(v);
            else if (key == "setClass") r.setClass = static_cast<uint8_t>(v);
            else if (key == "priceGroup") r.priceGroup = static_cast<uint8_t>(v);
            else if (key == "itemCount") r.itemCount = static_cast<uint8_t>(v);
            else if (key == "lastByte") r.lastByte = static_cast<uint8_t>(v);
            else return bad("unknown set field " + key);
        } else {
            return bad("field before any item or set line");
        }
    }
    return true;
}

// The count of a table is its number of entries; the ids must be 0 to
// count - 1, each once, or the client refuses or misreads the table.
template <class R>
bool TableCount(const Description& d, const std::vector<R>& recs, uint32_t& count, std::string& err)
{
    count = static_cast<uint32_t>(recs.size());
    if (d.count >= 0 && d.count != count) {
        err = "count " + std::to_string(d.count) + " but " + std::to_string(count) + " records";
        return false;
    }
    std::vector<bool> seen(count);
    for (const R& r : recs) {
        if (r.id < 0 || static_cast<uint32_t>(r.id) >= count || seen[r.id]) {
            err = "id " + std::to_string(r.id) + " repeated or not below the count " + std::to_string(count);
            return false;
        }
        seen[r.id] = true;
    }
    return true;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

std::string Utf8(const std::string& cp936) { return plat::Cp936ToUtf8(cp936); }

void ListItems(const ItemMgr& mgr)
{
    std::cout << "count " << mgr.GetItemCount() << "\n";
    for (int32_t id = 0; id < mgr.GetItemCount(); ++id) {
        const ItemRecord& r = *mgr.GetItem(id);
        std::cout << "item " << r.id << "\n"
                  << "  kind " << int(r.kind) << "\n  subKind " << int(r.subKind) << "\n  shopFlags " << r.shopFlags
                  << "\n  unitAmount " << r.unitAmount << "\n  useKind " << int(r.useKind) << "\n  useList "
                  << int(r.useList) << "\n  reserved " << int(r.reserved) << "\n  coinPrice " << r.coinPrice
                  << "\n  cashPrice " << r.cashPrice << "\n  wearPart " << int(r.wearPart) << "\n";
        if (!r.name.empty()) std::cout << "  name " << Utf8(r.name) << "\n";
        if (!r.description.empty()) std::cout << "  description " << Utf8(r.description) << "\n";
        for (int i = 0; i < kItemPartCount; ++i)
            if (r.hasPart[i])
                std::cout << "  part " << i << " " << Utf8(r.partNames[i]) << "\n";
    }
}

void PrintInts(const char* key, const int32_t* v)
{
    std::cout << "  " << key;
    for (int i = 0; i < kSetItemCount; ++i) std::cout << " " << v[i];
    std::cout << "\n";
}

void ListSets(const ItemMgr& mgr)
{
    std::cout << "count " << mgr.GetSetCount() << "\n";
    for (int32_t id = 0; id < mgr.GetSetCount(); ++id) {
        const ItemSetRecord& r = *mgr.GetSet(id);
        std::cout << "set " << r.id << "\n"
                  << "  category " << int(r.category) << "\n  setClass " << int(r.setClass) << "\n  priceGroup "
                  << int(r.priceGroup) << "\n  itemCount " << int(r.itemCount) << "\n  lastByte " << int(r.lastByte)
                  << "\n";
        PrintInts("items", r.itemIds);
        PrintInts("pricesA", r.pricesA);
        PrintInts("pricesB", r.pricesB);
        if (!r.name.empty()) std::cout << "  name " << Utf8(r.name) << "\n";
        if (!r.description.empty()) std::cout << "  description " << Utf8(r.description) << "\n";
    }
}

bool ReadTextFile(const std::string& path, std::string& out)
{
    std::vector<uint8_t> bytes;
    if (!ReadBytes(path, bytes)) return false;
    out.assign(bytes.begin(), bytes.end());
    return true;
}

int MusicCommand(const std::string& verb, int argc, char** argv)
{
    if (verb == "write-fullrun" || verb == "write-albums") {
        if (argc != 4) return Fail(verb + " needs a description and an output file");
        std::string text, err;
        if (!ReadTextFile(argv[2], text)) return Fail(std::string("cannot open ") + argv[2]);
        std::vector<uint8_t> bytes;
        if (verb == "write-fullrun") {
            catalog::FullRun f;
            if (!catalog::ParseFullRunDesc(text, &f, &err)) return Fail(std::string(argv[2]) + ": " + err);
            bytes = catalog::BuildFullRun(f);
        } else {
            std::vector<AlbumRecord> albums;
            if (!catalog::ParseAlbumDesc(text, &albums, &err)) return Fail(std::string(argv[2]) + ": " + err);
            bytes = catalog::BuildAlbumList(albums);
        }
        if (!WriteBytes(argv[3], bytes)) return Fail(std::string("cannot write ") + argv[3]);
        return 0;
    }
    std::vector<uint8_t> bytes;
    if (!ReadBytes(argv[2], bytes)) return Fail(std::string("cannot open ") + argv[2]);
    CatalogueRead read;
    if (verb == "list-fullrun") {
        std::vector<MusicEntry> list;
        std::vector<int32_t> sideIds;
        read = ReadChartHeaderCache(bytes.data(), bytes.size(), &list, &sideIds);
        SortMusicList(&list);
        for (const MusicEntry& e : list)
            std::cout << e.header.songId << "\t" << e.cashPrice << "\t" << e.coinPrice << "\t" << e.thirdPrice << "\t"
                      << e.sideValues[0] << "\t" << e.sideValues[1] << "\t" << e.sideValues[2] << "\t" << e.sortKeys[0]
                      << "\t" << e.sortKeys[1] << "\t" << e.sortKeys[2] << "\n";
        std::cout << "side-ids\t";
        for (size_t i = 0; i < sideIds.size(); ++i) std::cout << (i ? "," : "") << sideIds[i];
        std::cout << "\n";
    } else {
        std::vector<AlbumRecord> albums;
        read = ReadAlbumRecords(bytes.data(), bytes.size(), &albums);
        for (const AlbumRecord& a : albums) {
            std::cout << a.category << "\t" << a.albumId << "\t" << int(a.kind) << "\t" << int(a.songCount) << "\t"
                      << int(a.number) << "\t" << int(a.marked) << "\t" << a.price << "\t";
            for (int i = 0; i < a.songCount && i < kAlbumSongSlots; ++i)
                std::cout << (i ? "," : "") << a.songs[i].songId << ":" << a.songs[i].difficulty;
            std::cout << "\n";
        }
    }
    std::cout.flush();
    if (!read.complete) return Fail(std::string(argv[2]) + ": " + read.reason);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
        return Fail("usage: catalogtool write-items|write-sets|write-fullrun|write-albums <description> <out> | "
                    "list-items|list-sets|list-fullrun|list-albums <file>");
    std::string verb = argv[1];
    if (verb == "write-items" || verb == "write-sets") {
        if (argc != 4)
            return Fail(verb + " needs a description and an output file");
        Description d;
        std::string err;
        if (!ReadDescription(argv[2], d, err))
            return Fail(err);
        bool items = verb == "write-items";
        if (items ? !d.sets.empty() : !d.items.empty())
            return Fail(std::string("a ") + (items ? "set" : "item") + " record in a " +
                        (items ? "catalogue" : "set-info") + " description");
        uint32_t count = 0;
        if (items ? !TableCount(d, d.items, count, err) : !TableCount(d, d.sets, count, err))
            return Fail(err);
        std::vector<uint8_t> bytes = items ? catalog::BuildItemTable(count, d.items) : catalog::BuildSetTable(count, d.sets);
        // Refuse to write what the client would refuse to read.
        ItemMgr check;
        if (items ? !check.LoadItemTable(bytes.data(), bytes.size()) : !check.LoadSetTable(bytes.data(), bytes.size()))
            return Fail("the table would not be read back");
        if (!WriteBytes(argv[3], bytes))
            return Fail(std::string("cannot write ") + argv[3]);
        return 0;
    }
    if (verb == "list-items" || verb == "list-sets") {
        std::vector<uint8_t> bytes;
        if (!ReadBytes(argv[2], bytes))
            return Fail(std::string("cannot open ") + argv[2]);
        ItemMgr mgr;
        if (verb == "list-items") {
            if (!mgr.LoadItemTable(bytes.data(), bytes.size()))
                return Fail(std::string("not a valid item catalogue: ") + argv[2]);
            ListItems(mgr);
        } else {
            if (!mgr.LoadSetTable(bytes.data(), bytes.size()))
                return Fail(std::string("not a valid set-info file: ") + argv[2]);
            ListSets(mgr);
        }
        return 0;
    }
    if (verb == "write-fullrun" || verb == "write-albums" || verb == "list-fullrun" || verb == "list-albums") {
        if (verb.rfind("list", 0) == 0 && argc != 3) return Fail(verb + " needs a file");
        return MusicCommand(verb, argc, argv);
    }
    return Fail("unknown verb " + verb);
}
