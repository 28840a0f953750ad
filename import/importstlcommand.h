// The MESHPORT command: pick an STL file and a kind of result, read the
// file, build the entities and append them to model space in the current
// UCS.
#pragma once

class AcDbEntity;

void ImportStlCommand();

// Disposes of an entity that did not reach the database: a resident one
// (or null) is left alone; a polyface mesh loses its vertices and face
// records first, then the entity itself is deleted.
void deleteNewEntity(AcDbEntity* entity);
