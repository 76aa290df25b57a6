# A deps log that Ninja reads only in part: cut after the build.
head -c 300 out/.ninja_deps > out/deps && mv out/deps out/.ninja_deps
