# The deps log removed after the build.
rm out/.ninja_deps
