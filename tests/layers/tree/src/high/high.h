// The upper part.
#pragma once
int high_value();
