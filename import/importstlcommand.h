// The MESHPORT command: pick an STL file and a kind of result, read the
// file, build the entities and append them to model space in the current
// UCS.
#pragma once

class AcDbEntity;

void ImportStlCommand();

// What a run leaves in the host's command record (platform/ed/edrecord.h),
// for a program that runs the command without a screen; nothing is shown
// for it. Once a file was confirmed: the reader's result code and the
// triangles it read. Once entities were placed: how many reached model
// space, and the polyface meshes among them with their faces.
inline constexpr char16_t kQvRecordReadResult[] = u"MESHPORT.readResult";
inline constexpr char16_t kQvRecordTriangles[] = u"MESHPORT.triangles";
inline constexpr char16_t kQvRecordAppended[] = u"MESHPORT.appended";
inline constexpr char16_t kQvRecordPolyfaceMeshes[] = u"MESHPORT.polyfaceMeshes";
inline constexpr char16_t kQvRecordPolyfaceFaces[] = u"MESHPORT.polyfaceFaces";
// The builder's result; and, where a program keeps the record, the reading
// report's most important line (a text) and the triangles with no area.
inline constexpr char16_t kQvRecordBuildResult[] = u"MESHPORT.buildResult";
inline constexpr char16_t kQvRecordReadNote[] = u"MESHPORT.readNote";
inline constexpr char16_t kQvRecordNoArea[] = u"MESHPORT.noArea";

// Disposes of an entity that did not reach the database: a resident one
// (or null) is left alone; a polyface mesh loses its vertices and face
// records first, then the entity itself is deleted.
void deleteNewEntity(AcDbEntity* entity);
