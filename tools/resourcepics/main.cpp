// resourcepics OUT.cpp: writes the program's resources as a C++ source
// that defines the table platform/system/Resource.cpp looks them up in.
#include "PlayfieldPictures.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: resourcepics OUT.cpp\n");
        return 2;
    }
    const std::vector<uint8_t> pics = resourcepics::DrawPlayfieldPictures();
    if (pics.size() != resourcepics::kPlayfieldSize) {
        std::fprintf(stderr, "resourcepics: %zu bytes drawn, %zu expected\n", pics.size(), resourcepics::kPlayfieldSize);
        return 1;
    }
    const std::string tmp = std::string(argv[1]) + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) {
        std::perror(tmp.c_str());
        return 1;
    }
    std::fprintf(f, "// Written by tools/resourcepics; do not edit.\n#include \"platform/system/Resource.h\"\n\n"
                    "namespace plat::detail {\nnamespace {\nconst unsigned char kBinary153[] = {\n");
    for (size_t i = 0; i < pics.size(); ++i) std::fprintf(f, "%u,%s", pics[i], i % 24 == 23 ? "\n" : "");
    std::fprintf(f, "};\n} // namespace\nconst ResourceEntry kProgramResources[] = {\n"
                    "    {\"BINARY\", 153, kBinary153, sizeof kBinary153},\n};\n"
                    "const size_t kProgramResourceCount = sizeof kProgramResources / sizeof kProgramResources[0];\n"
                    "} // namespace plat::detail\n");
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
