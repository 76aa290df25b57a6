# build.ninja emptied after the build.
: > out/build.ninja
