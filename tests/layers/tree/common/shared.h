// A shared fact.
#pragma once
int shared_value();
