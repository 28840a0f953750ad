#include "app/modulerecord.h"

CQvModuleRecord& QvModuleRecord() {
    static CQvModuleRecord record;
    return record;
}
