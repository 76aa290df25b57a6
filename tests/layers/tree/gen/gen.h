// What the translator's output includes.
#pragma once
#define GEN_VALUE 3
