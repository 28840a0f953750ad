// The entities a builder makes, in the order it made them. The list holds
// references only: the entities are new, in no drawing yet, and belong to
// whoever takes them from the list (the import command appends them to the
// drawing); clearing or destroying the list never deletes one.
#pragma once

#include "mesh/chunkedlist.h"

#include <cstdint>

class AcDbEntity;

// 2,500,000 references a chunk.
constexpr int32_t kEntityChunkSize = 2500000;

class CQvEntityList : public CQvChunkedList<AcDbEntity*> {
public:
    CQvEntityList() : CQvChunkedList<AcDbEntity*>(kEntityChunkSize) {}
    explicit CQvEntityList(int32_t chunkSize) : CQvChunkedList<AcDbEntity*>(chunkSize) {}
};
