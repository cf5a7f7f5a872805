/*
 * Clearing assigns a default-constructed record, so the header's initializers decide the reset
 * values.
 */
#include "core/db/systemconfigitem.h"

void CSystemConfigItem::Clear()
{
    *this = CSystemConfigItem();
}
