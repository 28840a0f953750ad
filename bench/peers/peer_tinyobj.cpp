// tinyobjloader reading an OBJ: the peer for ReadObj.
#include <tiny_obj_loader.h>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, argv[1], nullptr, true))
        return 1;
    size_t faces = 0;
    for (const auto& s : shapes)
        faces += s.mesh.num_face_vertices.size();
    std::printf("%zu\n", faces);
    return 0;
}
