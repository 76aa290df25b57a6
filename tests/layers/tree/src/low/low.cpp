/*
 * Adds 1 to the shared value, so 1 gives 2.
 */
#include "low.h"

#include "shared.h"

int low_value() { return shared_value() + 1; }
