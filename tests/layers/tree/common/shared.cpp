/*
 * Supplies the constant 1 that low_value builds its result on.
 */
#include "shared.h"

int shared_value() { return 1; }
