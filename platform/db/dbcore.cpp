/*
 * Carries out what the header declares for ids and opens: an id's questions are passed on to the
 * object it points at, and acdbOpenObject hands the open to that object's openFor. The counts and
 * flags changed there are what close takes back, and erase checks the write flag before it marks
 * an object.
 */
#include "platform/db/dbcore.h"

#include <limits>

const AcDbObjectId AcDbObjectId::kNull;

bool AcDbObjectId::isErased() const {
    return object_ != nullptr && object_->isErased();
}

AcDbHandle AcDbObjectId::handle() const {
    return object_ != nullptr ? object_->objectHandle() : AcDbHandle();
}

AcDbDatabase* AcDbObjectId::database() const {
    return object_ != nullptr ? object_->database() : nullptr;
}

AcDbObject::~AcDbObject() = default;

AcDbObjectId AcDbObject::ownerId() const {
    return owner_ != nullptr ? owner_->objectId() : AcDbObjectId();
}

Acad::ErrorStatus AcDbObject::openFor(AcDb::OpenMode mode, bool openErased) {
    // Comes before the mode, so an erased object opens in no mode unless openErased is set, which
    // is also how one is reopened for erase(false).
    if (isErased() && !openErased)
        return Acad::eWasErased;
    switch (mode) {
    case AcDb::kForRead:
        if (isWriteOpen())
            return Acad::eWasOpenedForWrite;
        // The 16-bit count would wrap from 65535 to 0, and a writer could then get in beside the
        // readers.
        if (readers_ == std::numeric_limits<decltype(readers_)>::max())
            return Acad::eAtMaxReaders;
        ++readers_;
        return Acad::eOk;
    case AcDb::kForWrite:
        if (isWriteOpen())
            return Acad::eWasOpenedForWrite;
        if (readers_ > 0)
            return Acad::eWasOpenedForRead;
        if (notifiers_ > 0)
            return Acad::eWasOpenedForNotify;
        state_ |= kWriteOpen;
        return Acad::eOk;
    // Looks at neither readers nor a writer, but a notifier once in keeps new writers out.
    case AcDb::kForNotify:
        if (notifiers_ == std::numeric_limits<decltype(notifiers_)>::max())
            return Acad::eAtMaxReaders;
        ++notifiers_;
        return Acad::eOk;
    }
    return Acad::eInvalidInput;
}

Acad::ErrorStatus AcDbObject::erase(bool erasing) {
    if (!isResident())
        return Acad::eNotInDatabase;
    if (!isWriteOpen())
        return Acad::eNotOpenForWrite;
    if (!canBeErased())
        return Acad::eCannotBeErasedByCaller;
    if (erasing == isErased())
        return erasing ? Acad::eWasErased : Acad::eWasNotErased;
    if (erasing)
        state_ |= kErased;
    else
        state_ &= static_cast<Adesk::UInt8>(~kErased);
    return Acad::eOk;
}

Acad::ErrorStatus acdbOpenObject(AcDbObject*& obj, AcDbObjectId id, AcDb::OpenMode mode,
                                 bool openErased) {
    obj = nullptr;
    if (id.isNull())
        return Acad::eNullObjectId;
    const Acad::ErrorStatus es = id.object_->openFor(mode, openErased);
    if (es == Acad::eOk)
        obj = id.object_;
    return es;
}
