// Reads a mesh through the front ends and prints the triangle count: the
// whole-command figure for the readers alone.
//   tool_readmesh FILE.stl|FILE.obj
#include "formats/stlmodel.h"
#include "platform/win/winstr.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tool_readmesh FILE\n");
        return 2;
    }
    std::string path = argv[1];
    CQvStlModel model;
    bool obj = path.size() > 4 && path.compare(path.size() - 4, 4, ".obj") == 0;
    int r = obj ? ReadObj(model.Triangles(), Utf8ToWide(path)) : model.ReadStl(Utf8ToWide(path));
    std::printf("%d %u\n", r, model.Triangles().count());
    return r == kFilerOk ? 0 : 1;
}
