// Writes an archive for tests and the demo folder:
//   archivetool FORMAT OUT ENTRY...
// FORMAT is zip, 7z, ustar, rar4 or rar5 (stored). An ENTRY is NAME=@FILE (the
// contents of FILE), NAME=TEXT, NAME/ (a folder), NAME->TARGET (a symlink) or
// NAME=>TARGET (a hardlink).
#include "archivetool/ArchiveWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Turns the command line into entries and hands them to WriteArchive with OUT as given. It exits 2
// on a usage error or a bad entry, 1 when a file cannot be read or written, and 0 otherwise. Each
// ENTRY is tested for "->" first, then "=>", then "=", then a trailing '/', so "a=b->c" is a
// symlink named "a=b" and "x=>y" is a hardlink, not the text ">y". NAME=@FILE reads FILE in
// binary, "NAME=" gives an empty file, and text cannot start with '@'. Fifo and character-device
// entries cannot be requested here.
int main(int argc, char** argv)
{
    archivetool::Format format;
    if (argc < 3 || !archivetool::ParseFormat(argv[1], &format)) {
        std::fprintf(stderr, "usage: archivetool zip|7z|ustar|rar4|rar5 OUT [NAME=@FILE|NAME=TEXT|NAME/|NAME->T|NAME=>T]...\n");
        return 2;
    }
    std::vector<archivetool::Entry> entries;
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        archivetool::Entry e;
        size_t p;
        if ((p = arg.find("->")) != std::string::npos) {
            e.name = arg.substr(0, p);
            e.kind = archivetool::Entry::Kind::Symlink;
            e.target = arg.substr(p + 2);
        } else if ((p = arg.find("=>")) != std::string::npos) {
            e.name = arg.substr(0, p);
            e.kind = archivetool::Entry::Kind::Hardlink;
            e.target = arg.substr(p + 2);
        } else if ((p = arg.find('=')) != std::string::npos) {
            e.name = arg.substr(0, p);
            std::string value = arg.substr(p + 1);
            if (!value.empty() && value[0] == '@') {
                std::ifstream f(value.substr(1), std::ios::binary);
                if (!f) {
                    std::fprintf(stderr, "archivetool: cannot read %s\n", value.c_str() + 1);
                    return 1;
                }
                std::stringstream ss;
                ss << f.rdbuf();
                e.data = ss.str();
            } else {
                e.data = value;
            }
        } else if (!arg.empty() && arg.back() == '/') {
            e.name = arg;
            e.kind = archivetool::Entry::Kind::Dir;
        } else {
            std::fprintf(stderr, "archivetool: bad entry %s\n", arg.c_str());
            return 2;
        }
        entries.push_back(std::move(e));
    }
    std::string error;
    if (!archivetool::WriteArchive(format, argv[2], entries, &error)) {
        std::fprintf(stderr, "archivetool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
