// The lower part.
#pragma once
int low_value();
