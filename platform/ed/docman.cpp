#include "platform/ed/docman.h"

#include "platform/win/library.h"

#include <algorithm>

namespace {

AcApDocManager* g_manager = nullptr;

// Built on first use, gone at the end of the program; the pointer tells
// late destructors whether it still exists.
struct ManagerHolder {
    AcApDocManager manager;
};

} // namespace

AcApDocManager::AcApDocManager() {
    g_manager = this;
}

AcApDocManager::~AcApDocManager() {
    g_manager = nullptr;
    while (!docs_.empty())
        docs_.pop_back();
}

AcApDocManager* acDocManagerPtr() {
    static bool built = false;
    if (!built) {
        built = true;
        static ManagerHolder holder;
    }
    return g_manager;
}

AcApDocument* AcApDocManager::newDocument() {
    docs_.push_back(std::unique_ptr<AcApDocument>(new AcApDocument));
    current_ = docs_.back().get();
    for (AcApDocManagerReactor* r : std::vector<AcApDocManagerReactor*>(reactors_))
        r->documentCreated(current_);
    return current_;
}

void AcApDocManager::closeDocument(AcApDocument* doc) {
    auto it = std::find_if(docs_.begin(), docs_.end(), [&](auto& d) { return d.get() == doc; });
    if (it == docs_.end())
        return;
    for (AcApDocManagerReactor* r : std::vector<AcApDocManagerReactor*>(reactors_))
        r->documentToBeDestroyed(doc);
    if (acdbHostApplicationServices()->workingDatabase() == doc->database())
        acdbHostApplicationServices()->setWorkingDatabase(nullptr);
    docs_.erase(it);
    if (current_ == doc)
        current_ = docs_.empty() ? nullptr : docs_.back().get();
}

Acad::ErrorStatus AcApDocManager::lockDocument(AcApDocument* doc, AcAp::DocLockMode) {
    if (doc == nullptr)
        return Acad::eInvalidInput;
    ++doc->writeLocks_;
    return Acad::eOk;
}

Acad::ErrorStatus AcApDocManager::unlockDocument(AcApDocument* doc) {
    if (doc == nullptr || doc->writeLocks_ == 0)
        return Acad::eNotApplicable;
    --doc->writeLocks_;
    return Acad::eOk;
}

void AcApDocManager::pushResourceHandle(HINSTANCE resources) {
    resources_.push_back(AfxGetResourceHandle());
    AfxSetResourceHandle(resources);
}

void AcApDocManager::popResourceHandle() {
    if (resources_.empty())
        return;
    AfxSetResourceHandle(resources_.back());
    resources_.pop_back();
}

HINSTANCE AcApDocManager::curResourceHandle() const {
    return AfxGetResourceHandle();
}

void AcApDocManager::addReactor(AcApDocManagerReactor* r) {
    if (r != nullptr && std::find(reactors_.begin(), reactors_.end(), r) == reactors_.end())
        reactors_.push_back(r);
}

void AcApDocManager::removeReactor(AcApDocManagerReactor* r) {
    reactors_.erase(std::remove(reactors_.begin(), reactors_.end(), r), reactors_.end());
}

AcDbDatabase* AcDbHostApplicationServices::workingDatabase() const {
    if (working_ != nullptr)
        return working_;
    AcApDocManager* dm = acDocManagerPtr();
    AcApDocument* doc = dm != nullptr ? dm->curDocument() : nullptr;
    return doc != nullptr ? doc->database() : nullptr;
}

AcDbHostApplicationServices* acdbHostApplicationServices() {
    static AcDbHostApplicationServices services;
    return &services;
}

bool acdbUcsMatrix(AcGeMatrix3d& m, AcDbDatabase* db) {
    if (db == nullptr)
        db = acdbHostApplicationServices()->workingDatabase();
    AcApDocManager* dm = acDocManagerPtr();
    if (db == nullptr || dm == nullptr)
        return false;
    // The UCS is the editor's: the document that shows the database has it.
    if (AcApDocument* doc = dm->curDocument(); doc != nullptr && doc->database() == db) {
        m = doc->ucsMatrix();
        return true;
    }
    return false;
}
