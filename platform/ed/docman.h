// Documents: the open drawings with their databases, the current one, the
// working database, the current user coordinate system, document locks,
// the resource-handle stack and the per-document data managers.
#pragma once

#include "platform/db/dbdatabase.h"
#include "platform/ge/gegeometry.h"
#include "platform/win/library.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AcAp {
enum DocLockMode {
    kNone = 0,
    kAutoWrite = 1,
    kNotLocked = 2,
    kWrite = 4,
    kProtectedAutoWrite = 8,
    kRead = 32,
    kXWrite = 64
};
}

class AcApDocument {
public:
    AcDbDatabase* database() const { return db_.get(); }
    const std::u16string& fileName() const { return fileName_; }
    void setFileName(const std::u16string& name) { fileName_ = name; }
    AcAp::DocLockMode lockMode() const { return writeLocks_ > 0 ? AcAp::kWrite : AcAp::kNotLocked; }

    // The current UCS of the drawing, as the transform from UCS to world
    // coordinates; the world UCS is the identity.
    const AcGeMatrix3d& ucsMatrix() const { return ucs_; }
    void setUcsMatrix(const AcGeMatrix3d& m) { ucs_ = m; }

private:
    friend class AcApDocManager;
    std::unique_ptr<AcDbDatabase> db_ = std::make_unique<AcDbDatabase>();
    std::u16string fileName_;
    AcGeMatrix3d ucs_;
    int writeLocks_ = 0;
};

class AcApDocManagerReactor {
public:
    virtual ~AcApDocManagerReactor() = default;
    virtual void documentCreated(AcApDocument*) {}
    virtual void documentToBeDestroyed(AcApDocument*) {}
};

class AcApDocManager {
public:
    AcApDocManager();
    ~AcApDocManager();
    AcApDocManager(const AcApDocManager&) = delete;
    AcApDocManager& operator=(const AcApDocManager&) = delete;

    // The drawing commands work on; null before the host opened one.
    AcApDocument* curDocument() const { return current_; }
    AcApDocument* mdiActiveDocument() const { return current_; }
    // A new, empty drawing that becomes the current one.
    AcApDocument* newDocument();
    // Closes a drawing (the reactors hear of it first); another one, if any,
    // becomes current.
    void closeDocument(AcApDocument* doc);
    int documentCount() const { return static_cast<int>(docs_.size()); }

    // A command that changes a drawing holds a write lock on it; locks nest.
    Acad::ErrorStatus lockDocument(AcApDocument* doc, AcAp::DocLockMode mode = AcAp::kWrite);
    Acad::ErrorStatus unlockDocument(AcApDocument* doc);

    // Makes a module's resources the first place resources are looked up,
    // until the matching pop.
    void pushResourceHandle(HINSTANCE resources);
    void popResourceHandle();
    // The module whose resources are looked up now (AfxGetResourceHandle).
    HINSTANCE curResourceHandle() const;
    std::size_t resourceDepth() const { return resources_.size(); }

    void addReactor(AcApDocManagerReactor* r);
    void removeReactor(AcApDocManagerReactor* r);

private:
    std::vector<std::unique_ptr<AcApDocument>> docs_;
    AcApDocument* current_ = nullptr;
    std::vector<HINSTANCE> resources_; // the handle each push replaced
    std::vector<AcApDocManagerReactor*> reactors_;
};

// Null once the host's document manager is gone (at the very end).
AcApDocManager* acDocManagerPtr();
#define acDocManager (acDocManagerPtr())
#define curDoc() (acDocManagerPtr()->curDocument())

class AcDbHostApplicationServices {
public:
    // The database of the current document, or one a caller set.
    AcDbDatabase* workingDatabase() const;
    void setWorkingDatabase(AcDbDatabase* db) { working_ = db; }

private:
    AcDbDatabase* working_ = nullptr;
};
AcDbHostApplicationServices* acdbHostApplicationServices();

// The transform from the current UCS of the database's document to world
// coordinates. False, with m unchanged, when no open document holds the
// database.
bool acdbUcsMatrix(AcGeMatrix3d& m, AcDbDatabase* db = nullptr);

// One record of T per document, made on first use and dropped when the
// document goes. Listens to the document manager while it lives.
template <class T> class AcApDataManager : public AcApDocManagerReactor {
public:
    AcApDataManager() {
        if (AcApDocManager* dm = acDocManagerPtr())
            dm->addReactor(this);
    }
    ~AcApDataManager() override {
        if (AcApDocManager* dm = acDocManagerPtr())
            dm->removeReactor(this);
    }
    AcApDataManager(const AcApDataManager&) = delete;
    AcApDataManager& operator=(const AcApDataManager&) = delete;

    T& docData(AcApDocument* doc) { return data_[doc]; }
    T& docData() { return docData(acDocManagerPtr()->curDocument()); }
    void documentToBeDestroyed(AcApDocument* doc) override { data_.erase(doc); }
    std::size_t size() const { return data_.size(); }

private:
    std::map<AcApDocument*, T> data_;
};
