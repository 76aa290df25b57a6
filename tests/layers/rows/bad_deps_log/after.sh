# A deps log that Ninja reads only in part: its last record cut short after the build (three
# bytes off its end, so that the cut lies inside a record whatever the paths' lengths).
size=$(stat -c %s out/.ninja_deps)
head -c $((size - 3)) out/.ninja_deps > out/deps && mv out/deps out/.ninja_deps
