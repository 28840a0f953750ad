// What the builders share: handing a new entity to the entity list, and
// sizing the list ahead of a loop.
#pragma once

#include "mesh/entitylist.h"

#include <cstdint>
#include <memory>

// The list takes the entity; if the list cannot grow, the entity is deleted
// and the allocation failure goes on to the caller.
template <class E> E* QvListEntity(CQvEntityList& list, std::unique_ptr<E> entity) {
    E* e = entity.get();
    list.append(e);
    entity.release();
    return e;
}

// Room for `more` entities after those already listed.
inline void QvReserveEntities(CQvEntityList& list, uint64_t more) {
    const uint64_t want = uint64_t(list.count()) + more;
    list.reserve(want > UINT32_MAX ? UINT32_MAX : uint32_t(want));
}
