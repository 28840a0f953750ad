// libadmesh's exact weld plus shared vertices: the peer for `meshport info`.
#include <admesh/stl.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    stl_file stl{};
    stl_open(&stl, argv[1]);
    if (stl_get_error(&stl))
        return 1;
    stl_check_facets_exact(&stl);
    stl_generate_shared_vertices(&stl);
    std::printf("%d %d\n", stl.stats.number_of_facets, stl.stats.shared_vertices);
    stl_close(&stl);
    return 0;
}
